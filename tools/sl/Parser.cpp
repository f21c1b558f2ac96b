/*
 * Reads the token list by recursive descent and builds one syntax tree per statement or function
 * definition. Each reading method starts at the shared cursor m_i, leaves it just past what it
 * consumed and hands the new node to its caller, while a fault ends the parse by throwing.
 * Statements call down into expressions, which run from assignment through ternary, the operator
 * levels, unary and postfix to primary, and primary comes back to expression for parentheses and
 * arguments. Nodes mostly hold indexes into the token list rather than text, so the tokens must
 * outlive the trees. Only grammar and literal ranges are judged here; names and types are left to
 * the checker.
 */
#include "Parser.h"

#include "ShaderSource.h"

#include <cmath>

namespace lumenfold::sl {

using namespace lang;

SourceError Parser::err(const Token& t, const std::string& message) const {
    return m_pp.error(t, message);
}

// Stamps the node with the token at the cursor, so whether it is called before or after next()
// decides which token the node stands for. Binary forms call it at the operator, declarators and
// functions at the name, most others at their first token.
Parser::NodePtr Parser::make(NK kind) const {
    auto n = std::make_unique<Node>();
    n->kind = kind;
    n->tok = static_cast<uint32_t>(m_i);
    return n;
}

// The text in what continues the message after the quoted token, as in "expected ';' after the
// statement, found ...". The cursor moves only on a match.
void Parser::expect(const char* p, const char* what) {
    if (!isPunct(p))
        throw err(cur(),
                  std::string("expected '") + p + "' " + what + ", found " + describe(cur()));
    next();
}

// Only raises the count, which may reach 400 before the next level throws; bringing it down again
// is up to the caller. The limit bounds the parser's own recursion.
void Parser::guard(const Token& t) {
    if (++m_depth > 400)
        throw err(t, "expression nested too deeply");
}

// Statements.

Parser::NodePtr Parser::statement() {
    // Blocks and the bodies of if, while and for recurse through here without passing
    // expression(), so statements need a Nest of their own.
    Nest nest(*this, cur());
    const Token& t = cur();
    if (isPunct("{"))
        return block();
    if (isPunct(";")) {
        NodePtr n = make(NK::Empty);
        next();
        return n;
    }
    if (isW("if"))
        return ifStatement();
    if (isW("while"))
        return whileStatement();
    if (isW("for"))
        return forStatement();
    if (isW("break") || isW("continue"))
        return jumpStatement();
    if (isW("return"))
        return returnStatement();
    if (isW("illuminance") || isW("illuminate") || isW("solar"))
        return lightStatement();
    if (isW("extern")) {
        next();
        return declaration(true);
    }
    // A type word counts as a declaration only when a name follows it. Otherwise it begins an
    // expression, as the cast in "color (1, 0, 0);" does.
    if (t.kind == Tok::Ident &&
        (t.text == "uniform" || t.text == "varying" || t.text == "output" || t.text == "void" ||
         (typeWord(t.text) != BT::Void && at(1).kind == Tok::Ident))) {
        // A declaration or a nested function definition.
        size_t k = 0;
        // Looks ahead without moving the cursor, since both methods below read the storage words
        // again themselves. For "uniform float f(" k stops at 1, and the tokens at 1, 2 and 3 are
        // the type, the name and the parenthesis that marks a function.
        while (at(k).kind == Tok::Ident &&
               (at(k).text == "uniform" || at(k).text == "varying" || at(k).text == "output"))
            ++k;
        if ((at(k).text == "void" || typeWord(at(k).text) != BT::Void) &&
            at(k + 1).kind == Tok::Ident && at(k + 2).kind == Tok::Punct && at(k + 2).text == "(")
            return functionDefinition();
        return declaration(false);
    }
    NodePtr n = make(NK::Expr);
    n->kids.push_back(expression());
    expect(";", "after the statement");
    return n;
}

Parser::NodePtr Parser::block() {
    NodePtr n = make(NK::Block);
    expect("{", "to open a block");
    while (!isPunct("}")) {
        // Checked before each statement so that running out of tokens is reported as an open
        // block, not as a missing value from primary().
        if (cur().kind == Tok::End)
            throw err(cur(), "the block is never closed (missing '}')");
        n->kids.push_back(statement());
    }
    next();
    return n;
}

// Reads one type and its comma-separated names into a Decl with one Declarator per name. The word
// extern has already been consumed by statement().
Parser::NodePtr Parser::declaration(bool isExtern) {
    NodePtr n = make(NK::Decl);
    // The storage words are added below with |=, so aux needs a real starting value here. A
    // declarator's aux, in contrast, stays kNone unless an array size is read.
    if (isExtern)
        n->aux = decl::Extern;
    else
        n->aux = 0;
    while (isW("uniform") || isW("varying") || isW("output")) {
        n->aux |= isW("uniform") ? decl::Uniform : isW("varying") ? decl::Varying : decl::Output;
        next();
    }
    if ((n->aux & decl::Uniform) && (n->aux & decl::Varying))
        throw err(cur(), "a variable cannot be both uniform and varying");
    BT bt = cur().kind == Tok::Ident ? typeWord(cur().text) : BT::Void;
    if (bt == BT::Void)
        throw err(cur(), "expected a type (float, color, point, vector, normal, matrix, string), "
                         "found " +
                             describe(cur()));
    // The type is kept once, on the Decl, and holds for all its declarators; only the array size
    // differs from name to name.
    n->level = static_cast<uint8_t>(bt);
    next();
    while (true) {
        NodePtr d = make(NK::Declarator);
        if (cur().kind != Tok::Ident)
            throw err(cur(), "expected a variable name, found " + describe(cur()));
        std::string name(cur().text);
        next();
        if (isPunct("[")) {
            next();
            // The floor comparison turns away fractions, so 3 passes while 2.5 and 0 do not. The
            // upper bound also keeps the cast to an integer in range.
            if (cur().kind != Tok::Number || cur().value() < 1 || cur().value() > 100000 ||
                cur().value() != std::floor(cur().value()))
                throw err(cur(), "the size of array " + name + " must be a whole number from 1");
            d->aux = static_cast<uint32_t>(cur().value());
            next();
            expect("]", "after the array size");
        }
        // With extern the '=' is left unread, so an initial value there fails at the closing
        // expect(";").
        if (!isExtern && isPunct("=")) {
            d->ops.push_back(static_cast<uint32_t>(m_i)); // the '='
            next();
            if (d->aux != kNone) {
                // Level 1 tells a braced list from a single value, which matters when the list has
                // one entry. The list may be empty or end in a comma, and its length is not
                // compared with the array size here: "float a[3] = {1, 2}" simply yields two kids.
                d->level = 1; // a list of values
                expect("{", "to open the values of the array");
                while (!isPunct("}")) {
                    d->kids.push_back(expression());
                    if (!isPunct(","))
                        break;
                    next();
                }
                expect("}", "to close the values of the array");
            } else {
                d->kids.push_back(expression());
            }
        }
        n->kids.push_back(std::move(d));
        if (!isPunct(","))
            break;
        next();
    }
    expect(";", "after the declaration");
    return n;
}

// Storage words before the return type are accepted and dropped. The return type, name and formals
// go into the FunctionHeader, and the body becomes the node's only kid.
Parser::NodePtr Parser::functionDefinition() {
    while (isW("uniform") || isW("varying") || isW("output"))
        next();
    auto f = std::make_unique<FunctionHeader>();
    if (isW("void"))
        f->ret = {BT::Void};
    else if (cur().kind == Tok::Ident && typeWord(cur().text) != BT::Void)
        f->ret = {typeWord(cur().text)};
    else
        throw err(cur(), "expected a function's type, found " + describe(cur()));
    next();
    NodePtr n = make(NK::Function);
    if (cur().kind != Tok::Ident)
        throw err(cur(), "expected a function name, found " + describe(cur()));
    f->name = cur().text;
    next();
    expect("(", "to open the function's parameters");
    while (!isPunct(")")) {
        if (isPunct(";")) { // an empty declaration
            next();
            continue;
        }
        // Storage words hold for the whole group that follows: in "output float a, b; color c"
        // both a and b are outputs and c is not. The word varying is read but sets neither flag.
        bool output = false, uniform = false;
        while (isW("output") || isW("uniform") || isW("varying")) {
            output = output || isW("output");
            uniform = uniform || isW("uniform");
            next();
        }
        BT bt = cur().kind == Tok::Ident ? typeWord(cur().text) : BT::Void;
        if (bt == BT::Void)
            throw err(cur(), "expected a parameter type, found " + describe(cur()));
        next();
        while (true) {
            Formal p;
            p.output = output;
            p.uniform = uniform;
            p.t = {bt};
            if (cur().kind != Tok::Ident)
                throw err(cur(), "expected a parameter name, found " + describe(cur()));
            p.name = cur().text;
            next();
            if (isPunct("[")) {
                next();
                if (cur().kind == Tok::Number && cur().value() >= 1 && cur().value() <= 100000) {
                    p.t.arr = static_cast<int>(cur().value());
                    next();
                } else if (isPunct("]")) {
                    // The ']' is not consumed here, because the expect below reads it for both the
                    // sized and the open form.
                    p.t.arr = kAnySize; // float a[]: takes an array of any size
                } else {
                    throw err(cur(), "the size of an array parameter must be a whole number");
                }
                expect("]", "after the array size");
            }
            // Compares with the formals of earlier groups too, since they share one list.
            for (const auto& q : f->formals)
                if (q.name == p.name)
                    throw err(cur(), "parameter '" + p.name + "' is declared twice");
            f->formals.push_back(p);
            if (!isPunct(","))
                break;
            next();
            if (cur().kind == Tok::Ident && typeWord(cur().text) != BT::Void)
                break; // "float a, float b": a new group
        }
        if (isPunct(";") || isPunct(","))
            next();
        else if (!isPunct(")"))
            throw err(cur(), "expected ';' or ')' after a parameter, found " + describe(cur()));
    }
    next();
    // Tested before block() would do it, so that the message can name the function.
    if (!isPunct("{"))
        throw err(cur(), "expected '{' to open the body of function " + f->name + ", found " +
                             describe(cur()));
    n->function = std::move(f);
    n->kids.push_back(block());
    // Nested definitions count as well. Compiler::run compares functionsRead() before and after a
    // body statement and keeps the tree if it changed, because later calls still need the
    // function's body.
    ++m_functions;
    return n;
}

// The third kid exists only when there is an else. An else goes to the nearest if, because the
// inner statement() sees it first.
Parser::NodePtr Parser::ifStatement() {
    NodePtr n = make(NK::If);
    next();
    expect("(", "after if");
    n->kids.push_back(expression());
    expect(")", "after the condition");
    n->kids.push_back(statement());
    if (isW("else")) {
        next();
        n->kids.push_back(statement());
    }
    return n;
}

Parser::NodePtr Parser::whileStatement() {
    NodePtr n = make(NK::While);
    next();
    expect("(", "after while");
    n->kids.push_back(expression());
    expect(")", "after the condition");
    n->kids.push_back(statement());
    return n;
}

// The node has four kids in fixed places: start, condition, step and body. An omitted part among
// the first three is a null pointer, so code walking the tree must test for it.
Parser::NodePtr Parser::forStatement() {
    NodePtr n = make(NK::For);
    next();
    expect("(", "after for");
    n->kids.push_back(isPunct(";") ? nullptr : expression());
    expect(";", "after the start of the for loop");
    n->kids.push_back(isPunct(";") ? nullptr : expression());
    expect(";", "after the condition of the for loop");
    n->kids.push_back(isPunct(")") ? nullptr : expression());
    if (!isPunct(")"))
        throw err(cur(), "expected ')' after the step of the for loop, found " + describe(cur()));
    next();
    n->kids.push_back(statement());
    return n;
}

// The number of loops goes into aux and is 1 when none is written, so "break;" and "break 1;" give
// the same aux.
Parser::NodePtr Parser::jumpStatement() {
    NodePtr n = make(NK::Jump);
    const Token& t = cur();
    next();
    n->aux = 1;
    if (cur().kind == Tok::Number) {
        if (cur().value() < 1 || cur().value() != std::floor(cur().value()) || cur().value() > 1000)
            throw err(cur(), std::string(t.text) + " needs a whole number of loops from 1");
        n->aux = static_cast<uint32_t>(cur().value());
        next();
    }
    expect(";", ("after " + std::string(t.text)).c_str());
    return n;
}

// A bare return has no kids; whether a value is required is not decided here.
Parser::NodePtr Parser::returnStatement() {
    NodePtr n = make(NK::Return);
    next();
    if (!isPunct(";"))
        n->kids.push_back(expression());
    expect(";", "after return");
    return n;
}

Parser::NodePtr Parser::lightStatement() {
    NodePtr n = make(NK::Light);
    std::string w(cur().text);
    next();
    expect("(", ("after " + w).c_str());
    if (!isPunct(")")) {
        while (true) {
            n->kids.push_back(expression());
            if (!isPunct(","))
                break;
            next();
        }
    }
    expect(")", ("to close " + w).c_str());
    // Taken before the body is added, so aux separates arguments from body: three arguments give
    // aux 3 and four kids, with the body at kids[aux]. How many arguments each word accepts is not
    // checked here.
    n->aux = static_cast<uint32_t>(n->kids.size());
    n->kids.push_back(statement());
    return n;
}

// Expressions.

Parser::NodePtr Parser::expression() {
    Nest nest(*this, cur());
    return assignment();
}

// Recursing on the right side makes assignment group to the right: "a = b = c" becomes a = (b =
// c). Any expression is accepted on the left at this stage.
Parser::NodePtr Parser::assignment() {
    NodePtr lhs = ternary();
    static const char* ops[] = {"=", "+=", "-=", "*=", "/="};
    for (const char* op : ops) {
        if (!isPunct(op))
            continue;
        NodePtr n = make(NK::Assign);
        const Token& opTok = cur();
        next();
        // The recursion below goes straight to assignment() and skips the Nest in expression(), so
        // a long run of assignments has to be counted here.
        Nest nest(*this, opTok);
        n->kids.push_back(std::move(lhs));
        n->kids.push_back(assignment());
        return n;
    }
    return lhs;
}

// The middle part is a full expression, but the last is only a ternary. Thus "a ? b : c ? d : e"
// groups to the right, while in "a ? b : c = d" the '=' is left to assignment(), which takes the
// whole ternary as its left side.
Parser::NodePtr Parser::ternary() {
    NodePtr c = chain(Level::Or);
    if (!isPunct("?"))
        return c;
    NodePtr n = make(NK::Ternary);
    const Token& q = cur();
    next();
    n->kids.push_back(std::move(c));
    n->kids.push_back(expression());
    expect(":", "in ?:");
    Nest nest(*this, q);
    n->kids.push_back(ternary());
    return n;
}

namespace {

bool atLevel(const Token& t, Level level) {
    if (t.kind != Tok::Punct)
        return false;
    std::string_view s = t.text;
    switch (level) {
    case Level::Or:
        return s == "||";
    case Level::And:
        return s == "&&";
    case Level::Equality:
        return s == "==" || s == "!=";
    case Level::Relation:
        return s == "<" || s == ">" || s == "<=" || s == ">=";
    case Level::Sum:
        return s == "+" || s == "-";
    case Level::Cross:
        return s == "^";
    case Level::Product:
        return s == "*" || s == "/";
    case Level::Dot:
        return s == ".";
    }
    return false;
}

} // namespace

// A run of operators of one level, left to right, as one node: long sums stay flat.
Parser::NodePtr Parser::chain(Level level) {
    // The numeric order of Level is the binding strength: ternary() starts at Or, each step adds
    // one, and Dot must come last because it hands over to unary(). Reordering the enumerators
    // would change the grammar.
    auto operand = [&]() {
        return level == Level::Dot ? unary()
                                   : chain(static_cast<Level>(static_cast<int>(level) + 1));
    };
    NodePtr first = operand();
    // Without an operator of this level the operand is returned bare, so a lone name does not gain
    // a wrapper for each level. Otherwise ops[i] stands between kids[i] and kids[i + 1]: "a - b +
    // c" gives three kids and two ops.
    if (!atLevel(cur(), level))
        return first;
    NodePtr n = make(NK::Chain);
    n->level = static_cast<uint8_t>(level);
    n->kids.push_back(std::move(first));
    while (atLevel(cur(), level)) {
        n->ops.push_back(static_cast<uint32_t>(m_i));
        next();
        n->kids.push_back(operand());
    }
    return n;
}

// A sign binds tighter than any chain operator but looser than an index: "-a . b" is (-a) . b, and
// "-a[1]" negates the element.
Parser::NodePtr Parser::unary() {
    if (isPunct("-") || isPunct("!") || isPunct("+")) {
        NodePtr n = make(NK::Unary);
        const Token& op = cur();
        next();
        Nest nest(*this, op);
        n->kids.push_back(unary());
        return n;
    }
    if (isPunct("++") || isPunct("--"))
        throw err(cur(), "the language has no " + std::string(cur().text) +
                             " operator; write += 1 or -= 1");
    return postfix();
}

// Each further index wraps the node built so far, so "m[1][2]" is an Index by 2 whose first kid is
// the Index of m by 1.
Parser::NodePtr Parser::postfix() {
    NodePtr v = primary();
    while (isPunct("[")) {
        NodePtr n = make(NK::Index);
        next();
        n->kids.push_back(std::move(v));
        n->kids.push_back(expression());
        expect("]", "after the array index");
        v = std::move(n);
    }
    return v;
}

Parser::NodePtr Parser::cast() {
    NodePtr n = make(NK::Cast);
    const Token& word = cur();
    next();
    BT to = typeWord(word.text);
    // A coordinate or colour space may stand between the type and the operand. A quoted one is
    // always taken, an unquoted one only if it is a known space word with '(' after it, since
    // otherwise it could be the operand itself. For float and string a following string is the
    // operand.
    if (to != BT::Float && to != BT::String &&
        (cur().kind == Tok::String ||
         (cur().kind == Tok::Ident && isUnquotedSpace(word.text, cur().text) &&
          at(1).kind == Tok::Punct && at(1).text == "("))) {
        n->aux = static_cast<uint32_t>(m_i);
        next();
    }
    // Only a unary expression is cast, so "color a * b" converts a and then multiplies.
    Nest nest(*this, word);
    // The cast takes a unary expression: vector -normalize(I) is the vector of -normalize(I).
    n->kids.push_back(unary());
    return n;
}

Parser::NodePtr Parser::primary() {
    const Token& t = cur();
    if (t.kind == Tok::Number) {
        NodePtr n = make(NK::Number);
        next();
        return n;
    }
    if (t.kind == Tok::String) {
        NodePtr n = make(NK::String);
        next();
        return n;
    }
    if (t.kind == Tok::Punct && t.text == "(") {
        NodePtr n = make(NK::Tuple);
        next();
        while (true) {
            n->kids.push_back(expression());
            if (!isPunct(","))
                break;
            next();
        }
        expect(")", "to close the parenthesis");
        // Parentheses around one value leave no node behind; the nesting of the tree already
        // records the grouping. A Tuple therefore has at least two kids.
        if (n->kids.size() == 1)
            return std::move(n->kids[0]);
        return n;
    }
    if (t.kind != Tok::Ident)
        throw err(t, "expected a value, found " + describe(t));
    // Must come before the call test, or "color (1, 0, 0)" would be read as a call to a function
    // named color.
    if (typeWord(t.text) != BT::Void)
        return cast();
    if (at(1).kind == Tok::Punct && at(1).text == "(")
        return call();
    NodePtr n = make(NK::Name);
    next();
    return n;
}

// The callee is known only by the node's token, and the kids are just the arguments. Unlike an
// array's value list, the arguments may not end in a comma: after it expression() demands a value.
Parser::NodePtr Parser::call() {
    NodePtr n = make(NK::Call);
    const std::string name(cur().text);
    next();
    expect("(", "to open the argument list");
    if (!isPunct(")")) {
        while (true) {
            n->kids.push_back(expression());
            if (!isPunct(","))
                break;
            next();
        }
    }
    expect(")", ("to close the call of " + name).c_str());
    return n;
}

} // namespace lumenfold::sl
