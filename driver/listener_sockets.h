#pragma once

#include <libsoup/soup.h>

namespace driver {

// What the check of the server's listener found.
enum class ListenerSockets {
    Released,       // each socket goes with its connection
    Kept,           // the listener keeps every socket it accepts, and they are let go for it
    Unknown,        // the check gave no clear answer: nothing is let go
};

// libsoup 3.2's listener keeps the reference to each socket that
// g_socket_accept gave it, after the connection has taken its own, so every
// connection leaves its GSocket behind (about 1 KiB each with GLib's slice
// allocator). Whether this libsoup does so is seen on one connection of the
// server to itself, `GET /status` on 127.0.0.1:`port`; where it does, that
// reference is let go at each connection's first request, while the
// connection still holds its own, so the socket ends with its connection.
// Main loop only; runs the main context until the check is over (bounded).
ListenerSockets releaseSocketsTheListenerKeeps(SoupServer* server, int port);

// Every answer closes its connection, and says so. libsoup 3.2 does not see a
// client close a kept-alive connection between requests: the connection
// would stay open (CLOSE-WAIT), with its descriptor and objects, for as long
// as the driver runs. Said in the answer, so that no client sends another
// request on a connection the server is closing.
void closeWithAnswer(SoupServerMessage* message);

}  // namespace driver
