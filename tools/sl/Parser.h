#pragma once

#include "Ast.h"
#include "Preprocessor.h"

#include <memory>
#include <vector>

namespace lumenfold::sl {

// Reads statements and expressions of the shading language into syntax trees: recursive
// descent over the preprocessed tokens, every recursive path through one depth guard.
class Parser : TokenCursor {
public:
    Parser(const std::vector<Token>& tokens, const Preprocessor& pp)
        : TokenCursor(tokens, 0)
        , m_pp(pp) {}

    using TokenCursor::position;
    void seek(size_t at) { m_i = at; }
    const Token& token(uint32_t k) const { return m_t[k]; }
    const Token& current() const { return cur(); }
    bool atPunct(const char* p) const { return isPunct(p); }
    void skip() { next(); }
    void expectPunct(const char* p, const char* what) { expect(p, what); }

    std::unique_ptr<lang::Node> statement();
    // A function definition at its type word (or storage words before it).
    std::unique_ptr<lang::Node> functionDefinition();
    // How many function definitions have been read: a statement that holds one is kept.
    int functionsRead() const { return m_functions; }

    SourceError err(const Token& t, const std::string& message) const;

private:
    using NodePtr = std::unique_ptr<lang::Node>;
    NodePtr make(lang::NK kind) const;
    bool isW(const char* w) const { return cur().kind == Tok::Ident && cur().text == w; }
    void expect(const char* p, const char* what);
    void guard(const Token& t);
    struct Nest {
        Nest(Parser& p, const Token& t)
            : m_p(p) {
            m_p.guard(t);
        }
        ~Nest() { --m_p.m_depth; }
        Parser& m_p;
    };

    NodePtr block();
    NodePtr declaration(bool isExtern);
    NodePtr ifStatement();
    NodePtr whileStatement();
    NodePtr forStatement();
    NodePtr jumpStatement();
    NodePtr returnStatement();
    NodePtr lightStatement();

    NodePtr expression();
    NodePtr assignment();
    NodePtr ternary();
    NodePtr chain(lang::Level level);
    NodePtr unary();
    NodePtr postfix();
    NodePtr primary();
    NodePtr cast();
    NodePtr call();

    const Preprocessor& m_pp;
    int m_depth = 0;
    int m_functions = 0;
};

} // namespace lumenfold::sl
