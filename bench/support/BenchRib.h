#pragma once

#include <QByteArray>

namespace lumenfold::bench {

// A RIB scene of about size bytes with CR LF line ends: a header and one attribute block per
// object, with varying colours, positions and primitives. "At" starts every "AttributeBegin" and
// "AttributeEnd" and nothing else, about 1.6 million times in 100 MB; "Displacement" never
// occurs, in any case.
QByteArray MakeBenchRib(qsizetype size);

} // namespace lumenfold::bench
