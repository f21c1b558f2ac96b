#pragma once

// The compiler's state: the driver (Compiler.cpp: the shader, its parameters and its body,
// statement by statement) and the code generator (Codegen.cpp, CodegenCalls.cpp), which walks
// each tree once the type checker (TypeCheck.h, Checks*.cpp) has passed it and emits its code:
// the slots of variables and values, the instructions, the inlined bodies of functions. Every
// decision about types (conversions, result types, overloads, built-in forms) it reads from the
// checker's Notes; the faults it reports itself are the limits of the code (slots, length).
#include "Ast.h"
#include "Builtins.h"
#include "Parser.h"
#include "ShaderSource.h"
#include "TypeCheck.h"
#include "Types.h"

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace lumenfold::sl::compile {

using namespace lang;

// A value during compilation: where it lives and what it is.
struct Val {
    Ty t;
    int slot = -1;
    const Var* var = nullptr; // set when the value is a variable (or an element of one)
    int indexSlot = -1;       // element of var's array chosen at run time
    int channel = -1;         // a texture name's channel: string[channel]
};

constexpr int kMaxCode = 1 << 26; // instructions

class Compiler : TokenCursor {
public:
    Compiler(const std::vector<Token>& tokens, const Preprocessor& pp)
        : TokenCursor(tokens, 0)
        , m_files(pp.files())
        , m_pp(pp)
        , m_check(tokens, pp, m_notes, m_warnings) {}

    CompileResult run();

private:
    // --- tokens
    SourceError err(const Token& t, const std::string& message) const {
        return m_pp.error(t, message);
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
    Val temp(Ty t) {
        Val v;
        v.t = t;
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
    Val constant(double x) {
        Val v;
        v.t = {BT::Float};
        v.slot = constSlot(x);
        return v;
    }

    // --- values (the conversions and operations the checker has allowed)
    Val load(const Val& v);
    Val convert(const Val& v, Ty to);
    void store(const Val& dst, const Val& src);
    void clear(const Var& v);
    Val arith(char op, Val a, Val b, Ty result);

    // --- names
    const Var* lookup(std::string_view name, bool throughBarriers) const {
        return lookupVar(m_scopes, name, throughBarriers);
    }
    Var& declare(const std::string& name, const Var& v) {
        Var& out = m_scopes.back().vars[name];
        out = v;
        out.name = name;
        return out;
    }

    // --- expressions (walking the syntax tree)
    const Token& tokenOf(const Node& n) {
        m_i = n.tok; // faults found below are reported here
        return m_t[n.tok];
    }
    // What the checker decided about a node of the body being generated.
    const Note& note(const Node& n) const {
        const Note* found = m_notes.find(m_instance, n);
        if (!found)
            throw err(m_t[n.tok], "internal: the node was not type checked");
        return *found;
    }
    Val gen(const Node& n);
    Val genKind(const Node& n);
    Val genAssign(const Node& n);
    Val genTernary(const Node& n);
    Val genChain(const Node& n);
    Val genUnary(const Node& n);
    Val genIndex(const Node& n);
    Val genTuple(const Node& n);
    Val genCast(const Node& n);
    Val genName(const Node& n);
    Val genCall(const Node& n);
    Val callBuiltin(const Builtin& b, std::vector<Val>& args);
    Val callSpecial(const Token& name, const Builtin& b, std::vector<Val>& args);
    // The index of a built-in form in the file's list, which it joins when new.
    int listBuiltin(const Builtin& b);
    // The forms a function definition's body calls join the list where it is defined.
    void listForms(const Node& definition);
    Val emitBuiltin(const Builtin& b, const std::vector<Val>& args,
                    const std::vector<int32_t>& extra = {});
    Val inlineCall(const Func& f, int instance, std::vector<Val>& args);
    Val shadeOp(const Token& name, const Builtin& b, std::vector<Val>& args);
    // --- statements
    void statement(const Node& n);
    void block(const Node& n);
    void declaration(const Node& n);
    void forStatement(const Node& n);
    void returnStatement(const Node& n);
    void lightStatement(const Node& n);

    const std::vector<std::string>& m_files;
    const Preprocessor& m_pp;
    Program m_p;
    ShaderInfo m_info;
    std::map<float, int> m_constants;
    std::map<std::string, int, std::less<>> m_stringConstants;
    int m_fTop = 0, m_fMax = 0, m_sTop = 0, m_sMax = 0;
    std::deque<Scope> m_scopes; // the variables' slots; the checker has its own scopes
    struct Inline {
        const Func* func; // null: the shader's body
        Val result;
    };
    std::vector<Inline> m_inlines;
    std::vector<Warning> m_warnings;
    Notes m_notes;
    TypeChecker m_check;
    int m_instance = 0;                         // whose notes are being read
    std::vector<std::unique_ptr<Node>> m_trees; // what defines functions, kept for their calls
};

} // namespace lumenfold::sl::compile
