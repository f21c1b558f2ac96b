// The table of the shading language's built-in functions as the machine runs them, put together
// from the areas' files. Each function works on the active lanes of a run; o[0] is the result's
// slot and o[1...] the arguments' (see Builtins.h).
#include "Builtins.h"
#include "BuiltinTable.h"

#include <map>
#include <string>

namespace lumenfold::sl {

namespace {

std::vector<Builtin> makeTable() {
    std::vector<Builtin> t;
    addMathBuiltins(t);
    addGeometryBuiltins(t);
    addColourBuiltins(t);
    addLightingBuiltins(t);
    addTextureBuiltins(t);
    addMessageBuiltins(t);
    addRayBuiltins(t);
    addPointCloudBuiltins(t);
    return t;
}

} // namespace

int letterWidth(char letter) {
    switch (letter) {
    case 'f':
    case 's':
        return 1;
    case 'm':
        return 16;
    case 'c':
    case 'p':
    case 'v':
    case 'n':
        return 3;
    default:
        return 0;
    }
}

const std::vector<Builtin>& builtins() {
    static const std::vector<Builtin> table = makeTable();
    return table;
}

std::string builtinKey(const Builtin& b) {
    return std::string(b.name) + ":" + b.signature;
}

const Builtin* findBuiltin(std::string_view key) {
    static const std::map<std::string, const Builtin*, std::less<>> index = [] {
        std::map<std::string, const Builtin*, std::less<>> m;
        for (const auto& b : builtins())
            m.emplace(builtinKey(b), &b);
        return m;
    }();
    auto it = index.find(key);
    return it == index.end() ? nullptr : it->second;
}

} // namespace lumenfold::sl
