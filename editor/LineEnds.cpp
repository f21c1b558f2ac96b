#include "LineEnds.h"

#include <cstring>

namespace lumenfold {

namespace {

// Finds the next CR or LF. Each of the two memchr searches resumes where its last hit was, so
// a whole text is scanned in linear time even when one of the two bytes never occurs.
class LineEndScanner {
public:
    explicit LineEndScanner(const char* end)
        : m_end(end) {}
    const char* next(const char* from) {
        if (!m_lf || m_lf < from)
            m_lf = find(from, '\n');
        if (!m_cr || m_cr < from)
            m_cr = find(from, '\r');
        return m_lf < m_cr ? m_lf : m_cr;
    }

private:
    const char* find(const char* from, char c) const {
        const void* hit = std::memchr(from, c, std::size_t(m_end - from));
        return hit ? static_cast<const char*>(hit) : m_end;
    }
    const char* m_end;
    const char* m_lf = nullptr;
    const char* m_cr = nullptr;
};

} // namespace

void CrLfConverter::convert(const char* data, std::size_t size, QByteArray& out) {
    const char* p = data;
    const char* const end = data + size;
    if (p == end)
        return;
    if (m_pendingCr) {
        out.append("\r\n", 2);
        m_pendingCr = false;
        if (*p == '\n')
            ++p;
    }
    LineEndScanner scanner(end);
    while (p < end) {
        const char* brk = scanner.next(p);
        out.append(p, brk - p);
        if (brk == end)
            break;
        if (*brk == '\r') {
            if (brk + 1 == end) {
                m_pendingCr = true;
                break;
            }
            out.append("\r\n", 2);
            p = brk + (brk[1] == '\n' ? 2 : 1);
        } else {
            out.append("\r\n", 2);
            p = brk + 1;
        }
    }
}

void CrLfConverter::finish(QByteArray& out) {
    if (m_pendingCr)
        out.append("\r\n", 2);
    m_pendingCr = false;
}

std::size_t countLoneLineEnds(const char* data, std::size_t size, bool* pendingCr) {
    std::size_t lone = 0;
    const char* p = data;
    const char* const end = data + size;
    if (*pendingCr && p < end) {
        *pendingCr = false;
        if (*p == '\n')
            ++p;
        else
            ++lone;
    }
    LineEndScanner scanner(end);
    while (p < end) {
        const char* brk = scanner.next(p);
        if (brk == end)
            break;
        if (*brk == '\r') {
            if (brk + 1 == end) {
                *pendingCr = true;
                break;
            }
            if (brk[1] == '\n') {
                p = brk + 2;
                continue;
            }
        }
        ++lone;
        p = brk + 1;
    }
    return lone;
}

bool hasOnlyCrLf(const char* data, std::size_t size) {
    bool pendingCr = false;
    return countLoneLineEnds(data, size, &pendingCr) == 0 && !pendingCr;
}

} // namespace lumenfold
