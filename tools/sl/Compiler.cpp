// The shading-language compiler's driver: it preprocesses the source, reserves the constants,
// reads the functions and the shader with the Parser, has each syntax tree type checked
// (TypeCheck.h, Checks*.cpp) and then turned into the register code of Program.h (Codegen.cpp,
// CodegenCalls.cpp). User functions are inlined at each call (the language has no recursion):
// a function's tree is checked and generated again per call with its formals bound. The
// shader's body is parsed, checked and compiled statement by statement, so a large source never
// has its whole tree in memory; the checker's notes of a statement are dropped once its code is
// made.
#include "CompilerState.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <optional>
#include <set>

namespace lumenfold::sl {

namespace compile {

namespace {

struct GlobalVar {
    const char* name;
    BT type;
    int slot;
    bool writable;
};

const GlobalVar kGlobals[] = {
    {"P", BT::Point, global::P, true},
    {"N", BT::Normal, global::N, true},
    {"Ng", BT::Normal, global::Ng, false},
    {"I", BT::Vector, global::I, false},
    {"E", BT::Point, global::E, false},
    {"dPdu", BT::Vector, global::dPdu, false},
    {"dPdv", BT::Vector, global::dPdv, false},
    {"Cs", BT::Color, global::Cs, false},
    {"Os", BT::Color, global::Os, false},
    {"Ci", BT::Color, global::Ci, true},
    {"Oi", BT::Color, global::Oi, true},
    {"L", BT::Vector, global::L, true},
    {"Cl", BT::Color, global::Cl, true},
    {"Ol", BT::Color, global::Ol, true},
    {"Ps", BT::Point, global::Ps, false},
    {"dPdtime", BT::Vector, global::dPdtime, false},
    {"u", BT::Float, global::u, false},
    {"v", BT::Float, global::v, false},
    {"du", BT::Float, global::du, false},
    {"dv", BT::Float, global::dv, false},
    {"s", BT::Float, global::s, false},
    {"t", BT::Float, global::t, false},
    {"time", BT::Float, global::time, false},
    {"dtime", BT::Float, global::dtime, false},
    {"ncomps", BT::Float, global::ncomps, false},
    {"alpha", BT::Float, global::alpha, true},
};

// Brackets are checked over the whole text first, so an unbalanced file is reported by its
// innermost opener that is never closed rather than by what the parser trips over inside.
void checkBalance(const std::vector<Token>& tokens, const Preprocessor& pp) {
    std::vector<const Token*> stack;
    for (const auto& t : tokens) {
        if (t.kind != Tok::Punct)
            continue;
        if (t.text == "(" || t.text == "{" || t.text == "[") {
            stack.push_back(&t);
        } else if (t.text == ")" || t.text == "}" || t.text == "]") {
            if (stack.empty())
                throw pp.error(t, "'" + std::string(t.text) + "' without a matching opener");
            char open = stack.back()->text[0];
            char want = open == '(' ? ')' : open == '{' ? '}' : ']';
            if (t.text[0] != want)
                throw pp.error(t, "'" + std::string(t.text) + "' does not match '" + open +
                                      "' opened on line " + std::to_string(stack.back()->line));
            stack.pop_back();
        }
    }
    if (!stack.empty())
        throw pp.error(*stack.back(), "'" + std::string(stack.back()->text) + "' is never closed");
}

} // namespace

CompileResult Compiler::run() {
    checkBalance(m_t, m_pp);
    // Constants first: every number and string of the source gets a slot of its own.
    std::set<float> numbers{-1.0f, 0.0f, 1.0f, 0.25f, static_cast<float>(std::numbers::pi)};
    std::set<std::string, std::less<>> strings{"", "catmull-rom", "current", "rgb"};
    for (const auto& t : m_t) {
        if (t.kind == Tok::Number) {
            float x = static_cast<float>(t.value());
            if (!std::isfinite(x))
                throw err(t, "number " + std::string(t.text) + " is too large for a float");
            numbers.insert(x);
        } else if (t.kind == Tok::String)
            strings.emplace(t.text);
    }
    // The names of calls that may be shade-ops: neither built in nor defined in the source.
    std::set<std::string_view> defined, builtinNames;
    for (const auto& b : builtins())
        builtinNames.insert(b.name);
    // A definition starts a statement: "float f(" after ';', a brace or a storage word (a cast
    // before a call, "x * float f(", does not).
    for (size_t k = 0; k + 2 < m_t.size(); ++k) {
        const Token* before = k > 0 ? &m_t[k - 1] : nullptr;
        bool starts = !before ||
                      (before->kind == Tok::Punct &&
                       (before->text == ";" || before->text == "{" || before->text == "}")) ||
                      (before->kind == Tok::Ident && isKeyword(before->text));
        // The shader's own header defines nothing callable: a call of its name is a shade-op.
        if (starts && m_t[k].kind == Tok::Ident && !isShaderTypeWord(m_t[k].text) &&
            m_t[k + 1].kind == Tok::Ident && m_t[k + 2].kind == Tok::Punct &&
            m_t[k + 2].text == "(")
            defined.insert(m_t[k + 1].text);
    }
    for (size_t k = 0; k + 1 < m_t.size(); ++k) {
        const Token& t = m_t[k];
        if (k > 0 && m_t[k - 1].kind == Tok::Ident && isShaderTypeWord(m_t[k - 1].text))
            continue; // the shader's header
        if (t.kind == Tok::Ident && m_t[k + 1].kind == Tok::Punct && m_t[k + 1].text == "(" &&
            !builtinNames.count(t.text) && !defined.count(t.text) && typeWord(t.text) == BT::Void &&
            !isKeyword(t.text))
            strings.emplace(t.text);
    }
    if (numbers.size() + global::Count > static_cast<size_t>(kMaxSlots))
        throw err(cur(), "the shader holds too many numbers");
    m_p.constBase = global::Count;
    for (float x : numbers) {
        m_constants[x] = m_p.constBase + static_cast<int>(m_p.constants.size());
        m_p.constants.push_back(x);
    }
    for (const auto& s : strings) {
        m_stringConstants[s] = static_cast<int>(m_p.stringConstants.size());
        m_p.stringConstants.push_back(s);
    }
    m_fTop = m_fMax = m_p.constBase + static_cast<int>(m_p.constants.size());
    m_sTop = m_sMax = static_cast<int>(m_p.stringConstants.size());

    m_scopes.emplace_back();
    for (const auto& g : kGlobals) {
        Var v;
        v.t = {g.type};
        v.slot = g.slot;
        v.varying = true;
        v.writable = g.writable;
        v.name = g.name;
        m_scopes[0].vars[g.name] = v;
    }
    m_check.scopes() = m_scopes;
    Parser parser(m_t, m_pp);
    bool found = false;
    while (parser.current().kind != Tok::End) {
        const Token& here = parser.current();
        m_i = parser.position();
        if (here.kind == Tok::Ident && isShaderTypeWord(here.text) && at(1).kind == Tok::Ident &&
            at(2).kind == Tok::Punct && at(2).text == "(") {
            if (found)
                throw err(here, "a second shader '" + std::string(at(1).text) +
                                    "' in the same file (one shader per file)");
            found = true;
            size_t bodyAt = parser.position();
            m_info = readShaderHeader(m_t, m_files, bodyAt);
            parser.seek(bodyAt);
            // The formal parameters are variables of the shader's scope.
            Scope params;
            for (const auto& p : m_info.params) {
                Var v;
                v.t = {typeWord(p.type), p.arraySize};
                v.varying = p.storage == "varying";
                v.writable = true;
                v.name = p.name;
                v.slot = v.t.b == BT::String ? allocS(slotsOf(v.t)) : allocF(slotsOf(v.t));
                m_p.paramSlots.push_back(v.slot);
                params.vars[p.name] = v;
            }
            m_check.scopes().push_back(params);
            m_check.enterShader(m_info.type);
            m_scopes.push_back(std::move(params));
            m_inlines.push_back({nullptr, {}});
            emit(Op::Func, 1);
            // The body statement by statement: each tree is compiled and dropped, unless it
            // defines a function that later statements may call.
            parser.expectPunct("{", "to open a block");
            m_scopes.emplace_back();
            m_check.scopes().emplace_back();
            while (!parser.atPunct("}")) {
                if (parser.current().kind == Tok::End)
                    throw parser.err(parser.current(), "the block is never closed (missing '}')");
                int functions = parser.functionsRead();
                std::unique_ptr<Node> s = parser.statement();
                m_check.statement(*s);
                statement(*s);
                m_notes.clear();
                if (parser.functionsRead() != functions)
                    m_trees.push_back(std::move(s));
            }
            parser.skip();
            m_scopes.pop_back();
            emit(Op::End, 1);
            m_inlines.pop_back();
            m_scopes.pop_back();
            m_check.leaveShader();
            continue;
        }
        if (found)
            throw err(here, "nothing may follow the shader, found " + describe(here));
        m_trees.push_back(parser.functionDefinition());
        m_check.functionDefinition(*m_trees.back());
        listForms(*m_trees.back());
        m_notes.clear();
    }
    m_i = parser.position();
    // A library of functions (a file meant to be included) is checked and gives no shader.
    if (!found && m_check.scopes()[0].funcs.empty())
        throw err(cur(), "no shader definition found (expected surface, displacement, light, "
                         "volume or imager)");
    m_p.floatSlots = m_fMax;
    m_p.stringSlots = m_sMax;
    CompileResult r;
    r.shader = std::move(m_info);
    r.program = std::move(m_p);
    r.warnings = std::move(m_warnings);
    return r;
}

} // namespace compile

CompileResult compileShader(const std::string& path, std::string source,
                            const PreprocessOptions& options) {
    Preprocessor pp(options);
    std::vector<Token> tokens = pp.run(path, std::move(source));
    compile::Compiler compiler(tokens, pp);
    CompileResult r = compiler.run();
    for (auto& [line, text] : pp.takeWarnings())
        r.warnings.push_back({path, line, 0, text});
    return r;
}

CompileResult compileShaderSource(std::string_view source) {
    return compileShader("source", std::string(source), {});
}

} // namespace lumenfold::sl
