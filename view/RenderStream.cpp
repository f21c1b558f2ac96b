/*
 * Receives a picture over a local socket while it is being rendered. StreamReceiver accepts the
 * connection and passes its bytes to StreamParser, which switches between text lines and raw tile
 * data and writes the values straight into a shared Picture. A frame is an LFSTREAM header, then
 * TILE lines each followed by their floats, then END. The parser reports progress through
 * callbacks, which the receiver turns into signals. After the first error the parser accepts
 * nothing more.
 */
#include "RenderStream.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QtEndian>

#include <cmath>
#include <cstring>

namespace lumenfold {

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("RenderStream", text);
}

// A header or TILE line is short; more without a line end is no stream of ours.
constexpr qsizetype kLongestLine = 256;

// The word count must match exactly, and out must have room for count values: "TILE 0 0 16 16"
// read from 1 with count 4 passes, a fifth number fails.
bool numbers(const QList<QByteArray>& words, qsizetype from, qint64* out, qsizetype count) {
    if (words.size() != from + count)
        return false;
    for (qsizetype i = 0; i < count; ++i) {
        bool ok = false;
        out[i] = words[from + i].toLongLong(&ok);
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

// The error text doubles as the failed state that feed() tests on entry. Returning false lets
// callers fail and return in one statement.
bool StreamParser::fail(const QString& why) {
    m_error = why;
    m_buffer.clear();
    return false;
}

bool StreamParser::feed(const QByteArray& bytes) {
    if (!m_error.isEmpty())
        return false;
    m_buffer += bytes;
    qsizetype pos = 0;
    while (pos < m_buffer.size()) {
        // m_tileBytes is what is still due of the current tile; while it is above zero, the bytes
        // are data and must not be searched for line ends.
        if (m_tileBytes > 0) {
            // Values arrive as whole floats into the tile's rows of the live picture.
            const qint64 floats = std::min<qint64>((m_buffer.size() - pos) / 4, m_tileBytes / 4);
            // Fewer than four bytes stay in the buffer for the next call: of 7 bytes, one float is
            // used and 3 wait.
            if (floats == 0)
                break;
            const int n = m_picture->channelCount();
            for (qint64 k = 0; k < floats; ++k) {
                // Counts floats from the tile's start, channels interleaved. With 3 channels and a
                // tile 16 wide, index 50 is pixel 16, channel 2: the first column of the tile's
                // second row.
                const qint64 index = m_tileDone + k;
                const qint64 pixel = index / n;
                const int c = int(index % n);
                const int x = m_tile.x() + int(pixel % m_tile.width());
                const int y = m_tile.y() + int(pixel / m_tile.width());
                // The stream is little-endian whatever the machine, and a value may start at any
                // address in the buffer.
                const quint32 bits = qFromLittleEndian<quint32>(m_buffer.constData() + pos + 4 * k);
                float v;
                std::memcpy(&v, &bits, 4);
                std::memcpy(m_picture->row(y) + (std::size_t(x) * n + c) * 4, &v, 4);
            }
            pos += floats * 4;
            m_tileDone += floats;
            m_tileBytes -= floats * 4;
            // Reported once the tile is complete, not for each piece that arrives.
            if (m_tileBytes == 0 && onTile)
                onTile(m_tile);
            continue;
        }
        const qsizetype end = m_buffer.indexOf('\n', pos);
        if (end < 0) {
            if (m_buffer.size() - pos > kLongestLine)
                return fail(tr("the stream sent a line that is too long"));
            break;
        }
        const QByteArray text = m_buffer.mid(pos, end - pos);
        pos = end + 1;
        if (!line(text))
            return false;
    }
    // Consumed bytes go in one step at the end, which avoids shifting the buffer for every line.
    m_buffer.remove(0, pos);
    return true;
}

// An empty line matches none of the three words and so fails the stream.
bool StreamParser::line(const QByteArray& text) {
    const QList<QByteArray> words = text.simplified().split(' ');
    const QByteArray& word = words.value(0);
    qint64 v[5];
    if (word == "LFSTREAM") {
        if (!numbers(words, 1, v, 5) || v[0] != 1)
            return fail(tr("the stream's header is not one of version 1"));
        const qint64 w = v[1], h = v[2], c = v[3];
        // The sides are limited before they are multiplied, so w * h is at most 2^32 and fits; the
        // channel check likewise precedes the byte count below.
        if (w < 1 || h < 1 || w > 65536 || h > 65536 || w * h > m_limits.maxPixels)
            return fail(tr("the stream's picture size %1 x %2 is out of range").arg(w).arg(h));
        if (c < 1 || c > m_limits.maxChannels)
            return fail(tr("the stream's channel count %1 is out of range").arg(c));
        if (w * h * c * 4 > m_limits.maxBytes)
            return fail(tr("the stream's picture (%1 x %2, %3 channels) is too large to show")
                            .arg(w)
                            .arg(h)
                            .arg(c));
        static const QStringList rgba{"R", "G", "B", "A"};
        QStringList names;
        // Five channels become R, G, B, A and "extra 1".
        for (int i = 0; i < c; ++i)
            names << (i < 4 ? rgba[i] : QStringLiteral("extra %1").arg(i - 3));
        // Each header makes a new Picture, so a holder of the previous frame's keeps it unchanged.
        m_picture = std::make_shared<Picture>(int(w), int(h), names, SampleType::Float32);
        // Areas whose tiles have not come yet read as zero.
        for (int y = 0; y < int(h); ++y)
            std::memset(m_picture->row(y), 0, m_picture->rowBytes());
        m_frame = int(std::clamp<qint64>(v[4], INT_MIN, INT_MAX));
        m_ended = false;
        m_pixelsThisFrame = 0;
        if (onFrame)
            onFrame(m_picture, m_frame);
        return true;
    }
    if (word == "TILE") {
        if (!m_picture || m_ended)
            return fail(tr("the stream sent a tile outside a frame"));
        if (!numbers(words, 1, v, 4))
            return fail(tr("the stream sent a malformed tile line"));
        const qint64 x = v[0], y = v[1], w = v[2], h = v[3];
        if (x < 0 || y < 0 || w < 1 || h < 1 || x + w > m_picture->width() ||
            y + h > m_picture->height())
            return fail(tr("the stream sent a tile outside the picture"));
        // Adds up areas, not coverage: a tile sent twice counts twice, so a 100 x 100 picture
        // takes at most 10000 pixels of tiles per header.
        m_pixelsThisFrame += w * h;
        if (m_pixelsThisFrame > qint64(m_picture->width()) * m_picture->height())
            return fail(tr("the stream sent more tiles than the picture holds"));
        m_tile = QRect(int(x), int(y), int(w), int(h));
        // Sides and channels are at least 1, so this is above zero and switches feed() to tile
        // data.
        m_tileBytes = w * h * m_picture->channelCount() * 4;
        m_tileDone = 0;
        return true;
    }
    if (word == "END") {
        if (!m_picture || m_ended || words.size() != 1)
            return fail(tr("the stream sent an end outside a frame"));
        // Further tiles are refused until a new header clears this.
        m_ended = true;
        if (onEnd)
            onEnd(m_frame);
        return true;
    }
    return fail(tr("the stream sent something that is not part of its protocol"));
}

StreamReceiver::StreamReceiver(QObject* parent)
    : QObject(parent)
    , m_server(new QLocalServer(this)) {
    // Limits connections to the same user; it takes effect in listen(), so it has to be set
    // before.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &StreamReceiver::accept);
    m_parser.onFrame = [this](std::shared_ptr<Picture> picture, int frame) {
        // Stored before the signal, so that a directly connected slot already finds the new
        // picture.
        m_picture = std::move(picture);
        emit frameStarted(frame);
    };
    m_parser.onTile = [this](const QRect& tile) { emit tileArrived(tile); };
    m_parser.onEnd = [this](int frame) { emit frameEnded(frame); };
}

StreamReceiver::~StreamReceiver() {
    // Read first because close() clears the name.
    const QString path = m_server->fullServerName();
    m_server->close();
    if (!path.isEmpty())
        QFile::remove(path);
}

bool StreamReceiver::listen(const QString& path) {
    // A socket file left by a crashed process would make listen() fail with the address in use.
    QLocalServer::removeServer(path);
    if (!m_server->listen(path)) {
        m_error = m_server->errorString();
        return false;
    }
    return true;
}

QString StreamReceiver::path() const {
    return m_server->fullServerName();
}

void StreamReceiver::accept() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        // One renderer per receiver: a second connection is refused.
        if (m_socket) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        m_socket = socket;
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!m_parser.feed(socket->readAll())) {
                // The signal goes out before abort(), whose disconnected signal then leads to the
                // handler below.
                emit failed(m_parser.error());
                socket->abort();
            }
        });
        // Deletion is deferred because the socket is still emitting its own signal here.
        connect(socket, &QLocalSocket::disconnected, this, [socket] { socket->deleteLater(); });
    }
}

} // namespace lumenfold
