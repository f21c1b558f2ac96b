#pragma once

// The compiler's state while it walks the syntax trees: variables and scopes, the values of
// expressions, the functions to inline, and the code being built. Compiler.cpp drives it (the
// shader, its parameters and its body), Checks.cpp holds the type rules (conversions,
// arithmetic, names in scope, the choice of built-ins and functions, inlining) and Codegen.cpp
// the walk over expressions and statements.
#include "Ast.h"
#include "Builtins.h"
#include "Parser.h"
#include "ShaderSource.h"
#include "Types.h"

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace lumenfold::sl::compile {

using namespace lang;

struct Var {
    Ty t;
    int slot = -1;
    bool varying = true;
    bool writable = true;
    std::string name;
};

struct Func {
    std::string name;
    Ty ret;
    std::vector<Formal> formals;
    const Node* body = nullptr; // the block, in a tree the compiler keeps
};

struct Scope {
    std::map<std::string, Var, std::less<>> vars;
    std::map<std::string, std::vector<Func>, std::less<>> funcs;
    bool barrier = false; // a function's own scope: names outside need extern
};

// A value during compilation: where it lives and what it is.
struct Val {
    Ty t;
    int slot = -1;
    bool varying = false;
    const Var* var = nullptr; // set when the value is a variable (or an element of one)
    int indexSlot = -1;       // element of var's array chosen at run time
    int channel = -1;         // a texture name's channel: string[channel]
};

constexpr int kMaxInlineDepth = 64;
constexpr int kMaxCode = 1 << 26; // instructions

class Compiler : TokenCursor {
public:
    Compiler(const std::vector<Token>& tokens, const Preprocessor& pp)
        : TokenCursor(tokens, 0)
        , m_files(pp.files())
        , m_pp(pp) {}

    CompileResult run();

private:
    // --- tokens
    bool isW(const char* w) const { return cur().kind == Tok::Ident && cur().text == w; }
    SourceError err(const Token& t, const std::string& message) const {
        return SourceError(t.file < m_files.size() ? m_files[t.file] : std::string(), t.line,
                           message, m_pp.columnOf(t));
    }
    void expect(const char* p, const char* what) {
        if (!isPunct(p))
            throw err(cur(),
                      std::string("expected '") + p + "' " + what + ", found " + describe(cur()));
        next();
    }
    std::string identifier(const char* what) {
        if (cur().kind != Tok::Ident)
            throw err(cur(), std::string("expected ") + what + ", found " + describe(cur()));
        std::string s(cur().text);
        next();
        return s;
    }

    // --- slots and code
    int allocF(int n) {
        int s = m_fTop;
        m_fTop += n;
        if (m_fTop > kMaxSlots)
            throw err(cur(), "the shader needs too many variables");
        m_fMax = std::max(m_fMax, m_fTop);
        return s;
    }
    int allocS(int n) {
        int s = m_sTop;
        m_sTop += n;
        if (m_sTop > kMaxSlots)
            throw err(cur(), "the shader needs too many string variables");
        m_sMax = std::max(m_sMax, m_sTop);
        return s;
    }
    Val temp(Ty t, bool varying) {
        Val v;
        v.t = t;
        v.varying = varying;
        v.slot = t.b == BT::String ? allocS(slotsOf(t)) : allocF(std::max(slotsOf(t), 1));
        return v;
    }
    void emit(Op op, int w, int a = -1, int b = -1, int c = -1, int d = -1) {
        if (m_p.code.size() >= static_cast<size_t>(kMaxCode))
            throw err(cur(), "the shader is too long");
        m_p.code.push_back({op, static_cast<uint16_t>(w), a, b, c, d});
    }
    int constSlot(double x) {
        auto it = m_constants.find(static_cast<float>(x));
        if (it == m_constants.end())
            throw err(cur(), "internal: constant not reserved");
        return it->second;
    }
    int stringConstSlot(std::string_view s) {
        auto it = m_stringConstants.find(s);
        if (it == m_stringConstants.end())
            throw err(cur(), "internal: string constant not reserved");
        return it->second;
    }
    const Builtin& need(const std::string& key) const {
        const Builtin* b = findBuiltin(key);
        if (!b)
            throw err(cur(), "internal: no built-in " + key);
        return *b;
    }
    Val constant(double x) {
        Val v;
        v.t = {BT::Float};
        v.slot = constSlot(x);
        return v;
    }

    // --- values
    Val load(const Val& v);
    Val convert(const Val& v, Ty to, const Token& at, const std::string& what);
    void store(const Val& dst, const Val& src, const Token& at);
    void clear(const Var& v);
    Val arith(char op, Val a, Val b, const Token& at);

    // --- names
    const Var* lookup(std::string_view name, bool throughBarriers) const;
    const std::vector<Func>* lookupFunc(std::string_view name) const;
    Var& declare(const std::string& name, const Var& v, const Token& at);

    // --- expressions (walking the syntax tree)
    const Token& tokenOf(const Node& n) {
        m_i = n.tok; // faults found below are reported here
        return m_t[n.tok];
    }
    Val gen(const Node& n, Ty hint = {});
    Val genAssign(const Node& n);
    Val genTernary(const Node& n, Ty hint);
    Val genChain(const Node& n, Ty hint);
    Val genUnary(const Node& n, Ty hint);
    Val genIndex(const Node& n);
    Val genTuple(const Node& n, Ty hint);
    Val genCast(const Node& n);
    Val genName(const Node& n);
    Val genCall(const Node& n, Ty hint);
    Val callBuiltin(const Token& name, std::vector<Val>& args, Ty hint);
    Val callSpecial(const Token& name, std::vector<Val>& args, Ty hint, bool& handled);
    Val emitBuiltin(const Builtin& b, const Token& at, const std::vector<Val>& args,
                    const std::vector<int32_t>& extra = {});
    Val inlineCall(const Func& f, const Token& at, std::vector<Val>& args);
    Val shadeOp(const Token& name, std::vector<Val>& args, Ty hint);
    std::string fileOf(const Token& t) const {
        return t.file < m_files.size() ? m_files[t.file] : std::string();
    }
    // --- statements
    void statement(const Node& n);
    void block(const Node& n);
    void declaration(const Node& n);
    void functionDefinition(const Node& n, Scope& into);
    void forStatement(const Node& n);
    void jumpStatement(const Node& n);
    void returnStatement(const Node& n);
    void lightStatement(const Node& n);
    void checkFunction(const Func& f);

    const std::vector<std::string>& m_files;
    const Preprocessor& m_pp;
    Program m_p;
    ShaderInfo m_info;
    std::string m_shaderType; // empty while functions before the shader are checked
    std::map<float, int> m_constants;
    std::map<std::string, int, std::less<>> m_stringConstants;
    int m_fTop = 0, m_fMax = 0, m_sTop = 0, m_sMax = 0;
    std::deque<Scope> m_scopes;
    struct Inline {
        const Func* func;
        Val result;
        int loopsOutside;
    };
    std::vector<Inline> m_inlines;
    int m_loops = 0; // loops open in the current function body
    std::vector<Warning> m_warnings;
    std::vector<std::unique_ptr<Node>> m_trees; // what defines functions, kept for their calls
};

} // namespace lumenfold::sl::compile
