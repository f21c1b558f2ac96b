#pragma once

#include "Types.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The syntax tree of a shading-language source, as the parser builds it and the compiler walks
// it. A node names its place by the index of a token (its literal, name, operator or keyword).
namespace lumenfold::sl::lang {

enum class NK : uint8_t {
    // expressions
    Number,  // tok: the number
    String,  // tok: the string
    Name,    // tok: the name
    Tuple,   // (a, b, c): kids the items
    Cast,    // tok: the type word, aux: the space token (kNone); kids[0] the value
    Call,    // tok: the function's name; kids the arguments
    Index,   // tok: '['; kids[0] the array (or texture name), kids[1] the index
    Unary,   // tok: - + !; kids[0]
    Chain,   // level: the operators' level; kids the operands, ops the operator tokens
    Assign,  // tok: = += -= *= /=; kids[0] the target, kids[1] the value
    Ternary, // tok: '?'; kids: condition, first, second
    // statements
    Block,      // tok: '{'; kids the statements
    Expr,       // kids[0]
    Empty,      // ';'
    If,         // kids: condition, then, else (optional)
    While,      // kids: condition, body
    For,        // kids: start, condition, step (each may be null), body
    Jump,       // tok: break/continue; aux: the number of loops
    Return,     // kids: the value (optional)
    Light,      // tok: illuminance/illuminate/solar; kids: the arguments, then the body
    Decl,       // tok: the first word; level: the type; aux: flags; kids: Declarators
    Declarator, // tok: the name; aux: the array size (kNone); kids: the initial values
    Function,   // tok: the name; kids[0] the body; header in Node::function
};

// Operators of a Chain, lowest first.
enum class Level : uint8_t { Or, And, Equality, Relation, Sum, Cross, Product, Dot };

namespace decl {
constexpr uint32_t Uniform = 1, Varying = 2, Output = 4, Extern = 8, List = 16;
} // namespace decl

constexpr uint32_t kNone = UINT32_MAX;

struct Formal {
    std::string name;
    Ty t;
    bool output = false;
    bool uniform = false; // declared uniform: takes uniform values only
};

struct FunctionHeader {
    std::string name;
    Ty ret;
    std::vector<Formal> formals;
};

struct Node {
    NK kind = NK::Empty;
    uint8_t level = 0;
    uint32_t tok = 0;
    uint32_t aux = kNone;
    std::vector<uint32_t> ops;
    std::vector<std::unique_ptr<Node>> kids;
    std::unique_ptr<FunctionHeader> function;

    const Node* kid(size_t k) const { return k < kids.size() ? kids[k].get() : nullptr; }
};

} // namespace lumenfold::sl::lang
