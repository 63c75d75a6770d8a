// SPDX-License-Identifier: MIT
#include "echo_request.h"

#include <array>
#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace nivora::echo {

namespace {

// A decimal number without sign or leading zeros, within [low, high].
std::optional<std::uint64_t> number(std::string_view text, std::uint64_t low, std::uint64_t high)
{
    // Ten digits are enough for 4294967295 and for the largest reply time, and they keep the sum
    // below far from overflowing 64 bits. A lone "0" passes; "007" and the empty text do not.
    if (text.empty() || text.size() > 10 || (text.size() > 1 && text.front() == '0'))
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + std::uint64_t(c - '0');
    }
    if (value < low || value > high)
        return std::nullopt;
    return value;
}

// Splits at single spaces; nothing when there are not exactly N fields.
template <std::size_t N>
std::optional<std::array<std::string_view, N>> fields(std::string_view line)
{
    std::array<std::string_view, N> out;
    std::size_t at = 0;
    for (std::size_t i = 0; i < N; ++i) {
        // The last field takes all that is left of the line, so an extra space in it has to be
        // looked for after the loop.
        const std::size_t end = i + 1 < N ? line.find(' ', at) : line.size();
        // An empty field, from a leading, doubled or trailing space, refuses the whole line. A
        // space that was found lies inside the line, so `at` never passes its end and substr()
        // cannot throw.
        if (end == std::string_view::npos || end == at)
            return std::nullopt;
        out[i] = line.substr(at, end - at);
        at = end + 1;
    }
    if (out[N - 1].find(' ') != std::string_view::npos)
        return std::nullopt;
    return out;
}

std::string quad(std::uint32_t a)
{
    return std::to_string(a >> 24) + '.' + std::to_string(a >> 16 & 0xff) + '.' + std::to_string(a >> 8 & 0xff) + '.'
         + std::to_string(a & 0xff);
}

} // namespace

bool writeWhole(int fd, std::string_view text, WriteVia via)
{
    std::size_t done = 0;
    while (done < text.size()) {
        // Either call may take only part of the text; `done` keeps the place and the next turn
        // sends the rest.
        const ssize_t n = via == WriteVia::Socket ? ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL)
                                                  : ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero counts as failure too, or the loop could turn forever without progress. Part of the
        // text may already have gone out when this returns false.
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

std::optional<std::uint32_t> parseQuad(std::string_view text)
{
    std::uint32_t address = 0;
    std::size_t at = 0;
    for (int part = 0; part < 4; ++part) {
        // The last part runs to the end of the text, so in "1.2.3.4.5" it is "4.5", which number()
        // refuses for its dot.
        const std::size_t end = part < 3 ? text.find('.', at) : text.size();
        if (end == std::string_view::npos)
            return std::nullopt;
        const auto value = number(text.substr(at, end - at), 0, 255);
        if (!value)
            return std::nullopt;
        address = address << 8 | std::uint32_t(*value);
        at = end + 1;
    }
    return address;
}

std::optional<Request> parseRequest(std::string_view line)
{
    // Measured before any splitting, so an overlong line costs no parsing.
    if (line.size() > MaxLineBytes)
        return std::nullopt;
    const auto f = fields<6>(line);
    if (!f || (*f)[0] != "echo")
        return std::nullopt;
    // Each range fits the type its value is cast to below, so no cast loses anything. Whether the
    // address may be pinged is not decided here; addressRefusal() answers that.
    const auto token = number((*f)[1], 1, 0xffffffffu);
    const auto address = parseQuad((*f)[2]);
    const auto payload = number((*f)[3], 0, MaxPayloadBytes);
    const auto ttl = number((*f)[4], 1, 255);
    const auto timeout = number((*f)[5], 1, MaxTimeoutMs);
    if (!token || !address || !payload || !ttl || !timeout)
        return std::nullopt;
    return Request{std::uint32_t(*token), *address, int(*payload), int(*ttl), int(*timeout)};
}

// Writes the fields in the order parseRequest() reads them, without checking them: a value out of
// range gives a line that parseRequest() refuses.
std::string requestLine(const Request &r)
{
    return "echo " + std::to_string(r.token) + ' ' + quad(r.address) + ' ' + std::to_string(r.payloadBytes) + ' '
         + std::to_string(r.ttl) + ' ' + std::to_string(r.timeoutMs);
}

const char *addressRefusal(std::uint32_t address)
{
    if (address >> 24 == 0)
        return "address"; // 0.0.0.0/8
    // The top four bits decide: 223.x.x.x gives 0xd and passes, 224.x.x.x gives 0xe and is
    // refused, as is all above it.
    if (address >> 28 >= 0xe)
        return "address"; // 224.0.0.0/4 multicast, 240.0.0.0/4 and 255.255.255.255
    return nullptr;
}

std::string replyLine(std::uint32_t token, std::int64_t microseconds)
{
    // A negative time is sent as 0, since parseAnswer() takes no sign.
    return std::to_string(token) + " reply " + std::to_string(microseconds < 0 ? 0 : microseconds);
}

std::string lostLine(std::uint32_t token) { return std::to_string(token) + " lost"; }

// The word must be 1 to 31 characters long, or parseAnswer() will not take the line back.
std::string refusedLine(std::uint32_t token, std::string_view word)
{
    return std::to_string(token) + " refused " + std::string(word);
}

// Takes only lines that begin with a token. "ready" has no space and "unavailable WORD" no number
// in front, so both give nothing here and the caller must recognise them itself.
std::optional<Answer> parseAnswer(std::string_view line)
{
    const std::size_t first = line.find(' ');
    if (first == std::string_view::npos)
        return std::nullopt;
    const auto token = number(line.substr(0, first), 1, 0xffffffffu);
    if (!token)
        return std::nullopt;
    const std::string_view rest = line.substr(first + 1);
    Answer a;
    a.token = std::uint32_t(*token);
    if (rest == "lost") {
        a.kind = Answer::Kind::Lost;
        return a;
    }
    if (rest.starts_with("reply ")) {
        // The ceiling is the largest number of ten digits, the most number() reads.
        const auto us = number(rest.substr(6), 0, 9999999999u);
        if (!us)
            return std::nullopt;
        a.kind = Answer::Kind::Reply;
        a.microseconds = std::int64_t(*us);
        return a;
    }
    // "refused " is 8 characters, so the size limits leave a word of 1 to 31.
    if (rest.starts_with("refused ") && rest.size() > 8 && rest.size() < 40) {
        a.kind = Answer::Kind::Refused;
        a.word = std::string(rest.substr(8));
        return a;
    }
    return std::nullopt;
}

} // namespace nivora::echo
