#pragma once
// The engine's only way out: every connection the web engine makes (pages, frames, workers,
// and WebRTC's TCP and TLS connections to STUN and TURN servers and peers, which no request
// filter sees) goes through this proxy on 127.0.0.1, loopback included.
//
// A connection is let through only to a host and port that a view's request filter has just let
// a page's request go to (`allowRequest`): ICE traffic to any other server is refused, from any
// frame, whatever the page's script did. Each name is looked up once, by the same judge the
// fetcher uses (`whereHostLeads`), and the connection goes only to the addresses judged, so the
// engine never looks a name up itself; a name that a page from a public address asked for and
// that leads into this machine or a private network is refused.
//
// Plain http requests are forwarded one per connection; everything else (https, wss, WebRTC
// over TCP) is a CONNECT tunnel. Runs on threads of its own, one per connection.
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>

namespace platform::engineproxy {

// Listens on 127.0.0.1 (once per process; later calls return the same port). 0 when it could
// not listen.
quint16 start();

// The engine flags that send every connection through the proxy at `port`, loopback too.
QByteArray flagsFor(quint16 port);

// A view's request filter let `url` (http, https, ws, wss) go. `fromPublicPage`: it was asked
// for by a page from a public address, whose names may not lead into a private network.
void allowRequest(const QUrl& url, bool fromPublicPage);

// `host` was judged to lead to `addresses` (and, where they are this machine's or the local
// network's, the user agreed) before a view was given a page of it: for the next minute the
// engine reaches the host only there.
void pinHost(const QString& host, const QList<QHostAddress>& addresses);

// Why the engine's last connection to `url`'s host and port failed within the last minute, as
// the engine's own error code for it (-102 refused, -105 name not resolved, ...), 0 for none. A
// page whose server could not be reached reads to the engine as a proxy's "502 Bad Gateway" (or
// a failed tunnel), so a view that tells the user why asks here first.
int failureFor(const QUrl& url);

// For a view that lets its pages reach whatever they ask for: lets each request of its pages go
// and tells the proxy so (see allowRequest), a page from a public address as such.
class PassingInterceptor : public QWebEngineUrlRequestInterceptor {
  public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;
};

// Whether a request of a view for web pages was asked for by a page from a public address:
// not so for a navigation that no page started (the user's or the application's own).
bool fromPublicPage(const QWebEngineUrlRequestInfo& info);

}  // namespace platform::engineproxy
