#pragma once

#include "Picture.h"

#include <QByteArray>
#include <QObject>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>

class QLocalServer;
class QLocalSocket;

namespace lumenfold {

// Reads rendrib's picture stream (documented in tools/README.md), fed in pieces of any size:
//     LFSTREAM 1 WIDTH HEIGHT CHANNELS FRAME\n
//     TILE X Y W H\n  W*H*CHANNELS little-endian float32, rows top down
//     END\n
// Every number is checked: the stream is outside input. A fault stops the parser for good.
class StreamParser {
public:
    struct Limits {
        qint64 maxPixels = qint64(1) << 26; // 8192 x 8192
        int maxChannels = 16;
        qint64 maxBytes = qint64(1) << 30; // of the live picture
    };
    StreamParser() = default;
    explicit StreamParser(Limits limits)
        : m_limits(limits) {}

    // A frame starts: the live picture (float, the stream's channels), zero-filled.
    std::function<void(std::shared_ptr<Picture> picture, int frame)> onFrame;
    std::function<void(const QRect& tile)> onTile;
    std::function<void(int frame)> onEnd;

    // False once the stream is faulty; error() says why.
    bool feed(const QByteArray& bytes);
    const QString& error() const { return m_error; }
    bool inFrame() const { return m_picture != nullptr && !m_ended; }
    int frame() const { return m_frame; }
    // Every pixel of the current frame has arrived (its END may still be to come: a renderer
    // that keeps its window open ends the frame when the window closes).
    bool frameFilled() const {
        return m_picture && m_tileBytes == 0 &&
               m_pixelsThisFrame == qint64(m_picture->width()) * m_picture->height();
    }

private:
    bool line(const QByteArray& text);
    bool fail(const QString& why);

    Limits m_limits;
    QByteArray m_buffer;
    QString m_error;
    std::shared_ptr<Picture> m_picture;
    int m_frame = 0;
    bool m_ended = true;
    qint64 m_pixelsThisFrame = 0;
    QRect m_tile;           // the tile whose values are awaited
    qint64 m_tileBytes = 0; // bytes of it still to come
    qint64 m_tileDone = 0;
};

// Listens on a Unix-domain socket for one renderer's stream and keeps the live picture it
// draws. The socket's folder must be private to the user (the private temporary folder).
class StreamReceiver : public QObject {
    Q_OBJECT

public:
    explicit StreamReceiver(QObject* parent = nullptr);
    ~StreamReceiver() override;

    // Listens at path (an old socket file there is removed first); false with error() when it
    // cannot.
    bool listen(const QString& path);
    QString path() const;
    const QString& error() const { return m_error; }
    std::shared_ptr<const Picture> picture() const { return m_picture; }
    const StreamParser& parser() const { return m_parser; }

signals:
    void frameStarted(int frame);
    void tileArrived(const QRect& tile);
    void frameEnded(int frame);
    // The stream was faulty and was closed; the picture so far stays.
    void failed(const QString& why);

private:
    void accept();

    QLocalServer* m_server;
    QLocalSocket* m_socket = nullptr;
    StreamParser m_parser;
    std::shared_ptr<Picture> m_picture;
    QString m_error;
};

} // namespace lumenfold
