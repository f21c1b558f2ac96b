#pragma once

// The type checker: the pass over the syntax trees that runs before code generation. It knows
// the variables and functions in scope, types every expression (promotion, polymorphic built-ins
// taking the context's type, uniform and varying, casts), chooses a function's overload or a
// built-in's form, and reports every type fault with its FILE:LINE:COLUMN. What code generation
// needs of its decisions it leaves in Notes. Function bodies are inlined at each call, so a body
// is checked once per call (with that call's argument types and storage) and its notes are kept
// per inlined instance.
#include "Ast.h"
#include "Builtins.h"
#include "Preprocessor.h"
#include "ShaderSource.h"
#include "Types.h"

#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lumenfold::sl::compile {

using namespace lang;

struct Var {
    Ty t;
    int slot = -1; // code generation's
    bool varying = true;
    bool writable = true;
    std::string name;
    // The checker's: a function's formal bound to a string constant (an option's name).
    bool literal = false;
    std::string_view text;
};

struct Func {
    std::string name;
    Ty ret;
    std::vector<Formal> formals;
    const Node* body = nullptr; // the block, in a tree the compiler keeps
};

struct Scope {
    std::map<std::string, Var, std::less<>> vars;
    std::map<std::string, std::vector<const Func*>, std::less<>> funcs;
    bool barrier = false; // a function's own scope: names outside need extern
};

// The variable a name means from the innermost scope: through a function's barrier only the
// global variables are seen, unless throughBarriers.
const Var* lookupVar(const std::deque<Scope>& scopes, std::string_view name, bool throughBarriers);

// What the checker decided about a node, for code generation.
struct Note {
    Ty t;                             // an expression's type
    bool varying = false;             // and storage
    const Func* func = nullptr;       // Call: the overload to inline
    int instance = -1;                // Call of a function: the notes of its inlined body
    const Builtin* builtin = nullptr; // Call, Name (Ns), Cast to a space: the built-in to call
    std::vector<Ty> steps; // Chain of + - or * /, Assign with one: the type after each operator
    // Function: the built-in forms its body calls, as checked where it is defined (with
    // stand-ins for the formals). The compiled file lists them, in this order, even when
    // nothing calls the function.
    std::vector<const Builtin*> forms;
};

// The notes of the nodes, per inlined instance (0: the shader's body outside any call).
class Notes {
public:
    Note& at(int instance, const Node& n) { return m_notes[Key{instance, &n}]; }
    const Note* find(int instance, const Node& n) const {
        auto it = m_notes.find(Key{instance, &n});
        return it == m_notes.end() ? nullptr : &it->second;
    }
    int newInstance() { return ++m_instances; }
    void clear() { m_notes.clear(); }

private:
    struct Key {
        int instance;
        const Node* node;
        bool operator==(const Key& o) const { return instance == o.instance && node == o.node; }
    };
    struct Hash {
        size_t operator()(const Key& k) const {
            return std::hash<const void*>()(k.node) ^ (static_cast<size_t>(k.instance) << 1);
        }
    };
    std::unordered_map<Key, Note, Hash> m_notes;
    int m_instances = 0;
};

constexpr int kMaxInlineDepth = 64;

// Whether a call of this name has a form of its own (options, queries, lists of any length)
// rather than the fixed signatures of the built-in table.
bool isSpecialForm(std::string_view name);

class TypeChecker : TokenCursor {
public:
    TypeChecker(const std::vector<Token>& tokens, const Preprocessor& pp, Notes& notes,
                std::vector<Warning>& warnings)
        : TokenCursor(tokens, 0)
        , m_files(pp.files())
        , m_pp(pp)
        , m_notes(notes)
        , m_warnings(warnings) {}

    // The scopes: the globals first, the driver adds the shader's parameters and its body.
    std::deque<Scope>& scopes() { return m_scopes; }
    // From here on statements belong to the shader's body (type: its type word).
    void enterShader(const std::string& type) {
        m_shaderType = type;
        m_inlines.push_back({nullptr});
    }
    void leaveShader() { m_inlines.pop_back(); }
    // Checks one statement of the shader's body (or a function definition before the shader)
    // and leaves its notes under instance 0.
    void statement(const Node& n);
    void functionDefinition(const Node& n);

private:
    // A value as the checker sees it.
    struct TVal {
        Ty t;
        bool varying = false;
        const Var* var = nullptr; // set when the value is a variable (or an element of one)
        bool indexed = false;     // an element of var's array chosen at run time
        bool literal = false;     // a string constant, text its text
        std::string_view text;
    };

    SourceError err(const Token& t, const std::string& message) const {
        return m_pp.error(t, message);
    }
    const Token& tokenOf(const Node& n) {
        m_i = n.tok; // faults found below are reported here
        return m_t[n.tok];
    }
    const Builtin& need(const std::string& key) const;
    Note& note(const Node& n) { return m_notes.at(m_instance, n); }

    // --- values
    TVal load(const TVal& v) const;
    TVal convert(const TVal& v, Ty to, const Token& at, const std::string& what) const;
    void store(const TVal& dst, const TVal& src, const Token& at) const;
    TVal arith(char op, TVal a, TVal b, const Token& at) const;

    // --- names
    const std::vector<const Func*>* lookupFunc(std::string_view name) const;
    Var& declare(const std::string& name, const Var& v, const Token& at);

    // --- expressions
    // The value of an expression, its type and storage noted; hint: the type the context
    // expects, which polymorphic calls and tuples take.
    TVal gen(const Node& n, Ty hint = {});
    TVal genKind(const Node& n, Ty hint);
    TVal genAssign(const Node& n);
    TVal genTernary(const Node& n, Ty hint);
    TVal genChain(const Node& n, Ty hint);
    TVal genUnary(const Node& n, Ty hint);
    TVal genIndex(const Node& n);
    TVal genTuple(const Node& n, Ty hint);
    TVal genCast(const Node& n);
    TVal genName(const Node& n);
    TVal genCall(const Node& n, Ty hint);
    TVal callBuiltin(const Token& name, std::vector<TVal>& args, Ty hint);
    TVal callSpecial(const Token& name, std::vector<TVal>& args, Ty hint);
    TVal callBuiltinForm(const Builtin& b, const std::vector<TVal>& args);
    void use(const Builtin& b) {
        if (m_forms)
            m_forms->push_back(&b);
    }
    TVal inlineCall(const Func& f, const Token& at, std::vector<TVal>& args, int instance);
    TVal shadeOp(const Token& name, std::vector<TVal>& args, Ty hint);

    // --- statements
    void block(const Node& n);
    void declaration(const Node& n);
    void defineFunction(const Node& n, Scope& into);
    void forStatement(const Node& n);
    void jumpStatement(const Node& n);
    void returnStatement(const Node& n);
    void lightStatement(const Node& n);
    void checkFunction(const Func& f, const Node& definition);

    const std::vector<std::string>& m_files;
    const Preprocessor& m_pp;
    Notes& m_notes;
    std::vector<Warning>& m_warnings;
    std::string m_shaderType; // empty while functions before the shader are checked
    std::deque<Scope> m_scopes;
    std::deque<Func> m_funcs; // every function defined, for the notes that name them
    struct Inline {
        const Func* func;
    };
    std::vector<Inline> m_inlines;
    int m_loops = 0;                                // loops open in the current function body
    int m_instance = 0;                             // whose notes are being written
    const Builtin* m_called = nullptr;              // the built-in form the last call chose
    std::vector<const Builtin*>* m_forms = nullptr; // where a definition's forms are gathered
};

} // namespace lumenfold::sl::compile
