/*
 * Runs a small HTTP server on a background thread. The constructor opens a listening socket before
 * starting the thread, so a client may connect as soon as the object exists. serve then takes one
 * connection per canned reply, reads the whole request, records it and answers. The mutex guards
 * the recorded requests, which the test reads through requests() while the thread may still be
 * adding to them.
 */
#pragma once
// A chat-completions service on 127.0.0.1 for the client's tests: serves canned replies in
// order, one per connection, and keeps every request it received.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fixtures {

struct CannedReply {
    CannedReply(int s, std::string b, std::string h = {}, int d = 0)
        : status(s), body(std::move(b)), extraHeaders(std::move(h)), delayMs(d) {}
    int status = 200;
    std::string body;
    std::string extraHeaders;  // complete lines, each ending "\r\n"
    int delayMs = 0;
};

class FakeChatServer {
  public:
    explicit FakeChatServer(std::vector<CannedReply> replies) : m_replies(std::move(replies)) {
        m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system pick a free port, so servers can run side by side; getsockname
        // below reads back the number for baseURL.
        addr.sin_port = 0;
        ::bind(m_socket, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        ::listen(m_socket, 8);
        m_thread = std::jthread([this](std::stop_token stop) { serve(stop); });
    }
    ~FakeChatServer() {
        // The stop request alone does not wake a thread blocked in accept; on Linux the shutdown
        // does, and serve then returns. The join happens when m_thread is destroyed.
        m_thread.request_stop();
        ::shutdown(m_socket, SHUT_RDWR);
        ::close(m_socket);
    }

    std::string baseURL(const std::string& path = "/v1") const {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }
    std::vector<std::string> requests() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_requests;
    }

  private:
    // Once the replies are used up the loop ends, and later connections get no answer.
    void serve(std::stop_token stop) {
        for (std::size_t n = 0; n < m_replies.size() && !stop.stop_requested(); ++n) {
            const int client = ::accept(m_socket, nullptr, nullptr);
            if (client < 0) return;
            std::string request;
            char buf[65536];
            // Total request size in bytes, unknown until the blank line after the headers arrives.
            // With that line found at offset 120 and a Content-Length of 50, need is 120 + 4 + 50
            // = 174.
            std::size_t need = std::string::npos;
            while (need == std::string::npos || request.size() < need) {
                const ssize_t r = ::recv(client, buf, sizeof buf, 0);
                if (r <= 0) break;
                request.append(buf, static_cast<std::size_t>(r));
                const auto end = request.find("\r\n\r\n");
                if (need == std::string::npos && end != std::string::npos) {
                    std::size_t length = 0;
                    const auto cl = request.find("Content-Length: ");
                    // 16 is the length of "Content-Length: "; stoul stops at the line end.
                    // Requiring cl < end keeps a match inside the body from being used.
                    if (cl != std::string::npos && cl < end) length = std::stoul(request.substr(cl + 16));
                    need = end + 4 + length;
                }
            }
            {
                // Recorded before the reply goes out, so a client that has its answer will find
                // its request in requests().
                std::lock_guard<std::mutex> g(m_lock);
                m_requests.push_back(request);
            }
            const CannedReply& reply = m_replies[n];
            if (reply.delayMs) std::this_thread::sleep_for(std::chrono::milliseconds(reply.delayMs));
            const std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " Canned\r\n" +
                                    "Content-Type: application/json\r\nConnection: close\r\n" +
                                    reply.extraHeaders + "Content-Length: " +
                                    std::to_string(reply.body.size()) + "\r\n\r\n" + reply.body;
            ::send(client, out.data(), out.size(), MSG_NOSIGNAL);
            ::close(client);
        }
    }

    std::vector<CannedReply> m_replies;
    int m_socket = -1;
    int m_port = 0;
    std::mutex m_lock;
    std::vector<std::string> m_requests;
    // Declared last so that it is destroyed, and thereby joined, before the mutex and vectors the
    // thread uses.
    std::jthread m_thread;
};

}  // namespace fixtures
