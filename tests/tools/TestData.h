#pragma once

#include <QTest>

// The current row's value of a data column, usable inside an expression (QFETCH declares a
// variable instead).
#define FETCHED(Type, name) (*static_cast<Type*>(QTest::qData(#name, ::qMetaTypeId<Type>())))
