// SPDX-License-Identifier: MIT
// The line protocol between the client and nivora-echo, the small program
// that holds the right to send raw ICMP (cap_net_raw) so that an ordinary
// user's latency tests need no administrator. The program's whole power is
// what these lines can ask for, so they are narrow:
//
//   client:  echo TOKEN ADDRESS PAYLOAD TTL TIMEOUT
//   program: ready                       (once, when the socket is open)
//            unavailable WORD            (once, then it exits)
//            TOKEN reply MICROSECONDS
//            TOKEN lost                  (no reply within TIMEOUT ms)
//            TOKEN refused WORD          (the request was not sent)
//
// TOKEN is 1..4294967295, ADDRESS a strict dotted quad of a unicast
// address, PAYLOAD 0..1400 bytes (of a fixed pattern the program chooses),
// TTL 1..255 and TIMEOUT 1..4000 ms. A line that is not a well-formed
// request ends the program. No Qt: the program that links this runs with a
// capability and reads nothing but these lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nivora::echo {

inline constexpr int MaxPayloadBytes = 1400;
inline constexpr int MaxTimeoutMs = 4000;
inline constexpr std::size_t MaxLineBytes = 96;
// Per program: requests in flight, and requests a second.
inline constexpr int MaxInFlight = 64;
inline constexpr int MaxPerSecond = 40;

struct Request
{
    std::uint32_t token = 0;
    std::uint32_t address = 0; // host byte order
    int payloadBytes = 0;
    int ttl = 64;
    int timeoutMs = 1000;
};

// One request line, without its newline; nothing when it is not one.
std::optional<Request> parseRequest(std::string_view line);
std::string requestLine(const Request &request);

// Why a well-formed request's address may not be pinged (nullptr when it
// may): this host's "any" network, multicast and the reserved block with the
// limited broadcast.
const char *addressRefusal(std::uint32_t address);

struct Answer
{
    enum class Kind { Reply, Lost, Refused };
    std::uint32_t token = 0;
    Kind kind = Kind::Lost;
    std::int64_t microseconds = 0; // Reply
    std::string word;              // Refused
};

std::string replyLine(std::uint32_t token, std::int64_t microseconds);
std::string lostLine(std::uint32_t token);
std::string refusedLine(std::uint32_t token, std::string_view word);

// One answer line of the program, without its newline.
std::optional<Answer> parseAnswer(std::string_view line);

// Writes all of `text` to `fd`, through interruptions. A socket is written
// with MSG_NOSIGNAL, so that a reader that has gone away never raises
// SIGPIPE in the writer.
enum class WriteVia { File, Socket };
bool writeWhole(int fd, std::string_view text, WriteVia via);

// A dotted quad in host byte order, strictly: four decimal parts 0-255, no
// leading zeros, nothing else.
std::optional<std::uint32_t> parseQuad(std::string_view text);

} // namespace nivora::echo
