#pragma once

#include <QCoreApplication>
#include <QTranslator>

namespace lumenfold::testsupport {

// A translation into capitals of every text that goes through tr(), installed while it lives:
// what a test sees in capitals was translatable, what it sees as written was not.
class UpperCaseTranslator : public QTranslator {
public:
    UpperCaseTranslator() { QCoreApplication::installTranslator(this); }
    ~UpperCaseTranslator() override { QCoreApplication::removeTranslator(this); }

    bool isEmpty() const override { return false; }
    QString translate(const char*, const char* sourceText, const char* = nullptr,
                      int = -1) const override {
        return QString::fromUtf8(sourceText).toUpper();
    }
};

} // namespace lumenfold::testsupport
