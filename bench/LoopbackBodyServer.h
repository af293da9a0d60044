/*
 * Serves a body of a given size that a ReadAt callback fills into a 1 MiB buffer from a given
 * offset, so the body can come from a file or be generated without ever being held whole. The
 * constructor binds an ephemeral loopback port and starts the serving thread. The destructor sets
 * m_stop and shuts the listener down, which ends that thread.
 */
#pragma once

// Serves one body to every GET over plain HTTP on 127.0.0.1, one connection at a time, on
// a thread of its own: the far end of the download benchmarks.

#include <QtGlobal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

class LoopbackBodyServer final
{
public:
    // Fills buffer with up to capacity bytes of the body from offset on; returns the count.
    using ReadAt = std::function<qint64(char *buffer, qint64 capacity, qint64 offset)>;

    LoopbackBodyServer(qint64 size, ReadAt readAt)
        : m_size(size)
        , m_readAt(std::move(readAt))
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 4) != 0)
            qFatal("cannot listen on loopback");
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }

    ~LoopbackBodyServer()
    {
        // m_stop alone would not wake a thread blocked in accept(); the shutdown makes accept()
        // fail, so serve() returns.
        m_stop = true;
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        m_thread.join();
    }

    quint16 port() const { return m_port; }

private:
    void serve()
    {
        std::vector<char> chunk(1 << 20);
        while (!m_stop) {
            const int connection = ::accept(m_listener, nullptr, nullptr);
            if (connection < 0)
                return;
            std::string request;
            char byte[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t count = ::read(connection, byte, sizeof byte);
                if (count <= 0)
                    break;
                request.append(byte, size_t(count));
            }
            const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                                     "Connection: close\r\nContent-Length: " +
                                     std::to_string(m_size) + "\r\n\r\n";
            sendAll(connection, head.data(), qint64(head.size()));
            // Each pass asks for at most the rest of the body or one buffer, so a 2.5 MiB body
            // takes 1, 1 and 0.5 MiB. A short or failed read, or a failed send, ends the response
            // early, and the client then sees fewer bytes than Content-Length.
            for (qint64 offset = 0; offset < m_size;) {
                const qint64 count = m_readAt(
                    chunk.data(), std::min<qint64>(m_size - offset, qint64(chunk.size())), offset);
                if (count <= 0 || !sendAll(connection, chunk.data(), count))
                    break;
                offset += count;
            }
            ::close(connection);
        }
    }

    // Returns false on the first failed or zero write, so serve() stops sending to a peer that
    // went away.
    static bool sendAll(int connection, const char *data, qint64 count)
    {
        while (count > 0) {
            const ssize_t sent = ::write(connection, data, size_t(count));
            if (sent <= 0)
                return false;
            data += sent;
            count -= sent;
        }
        return true;
    }

    qint64 m_size;
    ReadAt m_readAt;
    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
