// SPDX-License-Identifier: MIT
// nivora-pppd-standin: plays pppd 2.4.9 for dial tests on a kernel without PPP.
//
// Started like pppd. Mode 1 (our dialer): `nivora-pppd-standin file OPTIONS`.
// Mode 2 (bind-mounted over /usr/sbin/pppd; xl2tpd 1.3.18 without the kernel
// L2TP module runs `/usr/sbin/pppd /dev/pts/N passive nodetach : file OPTS`).
// The command line and every `file F` are read with pppd's word rules (# comment to the
// end of the line, "..." and '...' anywhere in a word, \ escapes: \\ \" \n \t \ooo \xHH,
// backslash-newline; user and password keep 255 bytes, words 1023). Understood:
// user, password, remotename, linkname, ipparam, ip-up-script, ip-down-script,
// logfile, pty, usepeerdns, nodetach, passive, plugin, pppol2tp, a /dev/... tty;
// anything else is skipped (with its argument for the usual one-argument options).
//
// The behaviour file /run/nivora-standin/behaviour holds one rule a line,
//     USER<TAB>ACTION<TAB>ARGS        (ARGS separated by blanks)
// keyed by the `user` option: the first line naming the user exactly wins, else the
// first `*` line; blank lines and lines starting with # are skipped. No file or no
// match means `up 10.64.0.2 10.64.0.1`. Actions:
//     up LOCAL REMOTE [DNS1 [DNS2]]  TUN pppN: LOCAL peer REMOTE/32, up; ip-up; answer
//                                    ICMP echo; stay up until a signal or hang-up
//     updrop LOCAL REMOTE MS         as up; MS ms later the peer hangs up: "LCP terminated
//                                    by peer (Peer hung up)", ip-down, "Modem hangup", exit 16
//     nomppe LOCAL REMOTE [DNS1 [DNS2]]
//                                    a server that offers no MPPE: a dial that requires
//                                    MPPE (require-mppe, -40, -128) ends as pppd ends it
//                                    (kMppeRefusedLines, exit kMppeRefusedExit below);
//                                    any other dial comes up as with `up`
//     exit CODE [LINE1|LINE2|...]    log the lines, exit CODE, bring nothing up
//     hang                           never come up; wait for a signal or tty hang-up
//     stubborn                       like hang, but SIGTERM and SIGINT are ignored
//     pty                            run the `pty` command (/bin/sh -c, stdin/stdout on a pty,
//                                    stderr to the logfile); when it ends: "Modem hangup",
//                                    exit 16; while it lives: like hang
// Without `linkname` (the LNS side of a loopback L2TP pair) it brings nothing up and
// waits, whatever the rules say.
//
// Every run appends one JSON line to /run/nivora-standin/calls.log (pid, argv, the parsed
// options including the password and whether MPPE is required, the action) and keeps /run/ppp-LINKNAME.pid ("PID\n",
// "PID\nIFNAME\n" once the TUN exists; removed at exit) and /run/pppN.pid while up.
// Log lines go to the `logfile` (appended, no time stamps, as pppd writes them), else
// to stderr. ip-up/ip-down get pppd's arguments (IFNAME "" SPEED LOCAL REMOTE IPPARAM;
// SPEED 38400, or 0 when started by xl2tpd) and a fresh environment like pppd's: PATH,
// ORIG_UID, PPPLOGNAME, PPPD_PID, SPEED, LINKNAME, IFNAME, IPLOCAL, IPREMOTE; DEVICE
// only with a tty, PEERNAME only with `remotename`, DNS1/DNS2 (and USEPEERDNS=1) only
// with `usepeerdns`; ip-down adds CONNECT_TIME, BYTES_SENT, BYTES_RCVD.
// Endings: SIGTERM/SIGINT: "Terminating on signal N", exit 5; but with a tty (mode 2)
// that hangs up within 3 s, as xl2tpd's `d NAME` makes it, "Modem hangup" and exit 16,
// as the real pppd does. SIGHUP ("Hangup (SIGHUP)"), a tty or pty hang-up: "Modem
// hangup", exit 16. An up link is taken down first: statistics, interface down, ip-down.
// Scripts, the pty program and the final hang-up wait are all time-bounded.

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/if_link.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char *kStateDir = "/run/nivora-standin";
constexpr const char *kBehaviourFile = "/run/nivora-standin/behaviour";
constexpr const char *kCallsLog = "/run/nivora-standin/calls.log";
constexpr const char *kScriptPath = "/usr/local/sbin:/usr/sbin:/usr/bin:/sbin:/bin";

// pppd's exit statuses.
constexpr int kExitFatal = 1;
constexpr int kExitOptionError = 2;
constexpr int kExitOpenFailed = 3;
constexpr int kExitUserRequest = 5;
constexpr int kExitHangup = 16;

// How pppd 2.4.9 ends a dial that requires MPPE when the server refuses it:
// authentication has succeeded, CCP is rejected, pppd closes the link.
constexpr const char *kMppeRefusedLines[] = { "CHAP authentication succeeded", "MPPE required but peer refused",
    "Connection terminated." };
constexpr int kMppeRefusedExit = 10;

constexpr int kScriptTimeoutMs = 20000;
constexpr int kTtyHangupWaitMs = 3000;

int g_logFd = 2;

void writeAll(int fd, std::string_view s)
{
    while (!s.empty()) {
        const ssize_t n = ::write(fd, s.data(), s.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        s.remove_prefix(size_t(n));
    }
}

void logLine(const std::string &line)
{
    writeAll(g_logFd, line + '\n');
}
std::string errText()
{
    return std::strerror(errno);
}

int64_t nowMs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void sleepMs(int ms)
{
    timespec ts{ ms / 1000, (ms % 1000) * 1000000L };
    while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) { }
}

bool readFile(const std::string &path, std::string &out)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    out.clear();
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        out.append(buf, size_t(n));
    }
    ::close(fd);
    return true;
}

// Written under a temporary name and renamed, so a reader never sees half a file.
void writeFileAtomic(const std::string &path, const std::string &content)
{
    const std::string tmp = path + ".standin-tmp";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    writeAll(fd, content);
    ::close(fd);
    if (::rename(tmp.c_str(), path.c_str()) != 0)
        ::unlink(tmp.c_str());
}

// ---------------------------------------------------------------------------
// pppd 2.4.9's getword() (options.c), over a string instead of a FILE. Quotes open
// and close anywhere in a word, as in a shell; \ escapes work inside them too.

struct WordReader
{
    const std::string &text;
    size_t pos = 0;
    int get() { return pos < text.size() ? static_cast<unsigned char>(text[pos++]) : EOF; }
    void unget() { --pos; }
};

constexpr size_t kMaxWordLen = 1024;

bool isSpace(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool isOctal(int c)
{
    return c >= '0' && c <= '7';
}
bool isHex(int c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool getWord(WordReader &r, std::string &word)
{
    word.clear();
    size_t len = 0;
    auto store = [&](int v) {
        if (len < kMaxWordLen - 1)
            word.push_back(char(v));
        ++len;
    };
    bool escape = false, comment = false;
    int c;
    for (;;) { // white space and comments
        c = r.get();
        if (c == EOF)
            break;
        if (c == '\n') { // a newline ends a comment; backslash-newline is ignored
            if (!escape)
                comment = false;
            else
                escape = false;
            continue;
        }
        if (comment)
            continue;
        if (escape)
            break;
        if (c == '\\') {
            escape = true;
            continue;
        }
        if (c == '#') {
            comment = true;
            continue;
        }
        if (!isSpace(c))
            break;
    }
    int quoted = 0;
    while (c != EOF) {
        if (escape) {
            escape = false;
            if (c == '\n') {
                c = r.get();
                continue;
            }
            bool got = false;
            int value = c;
            static constexpr std::string_view named = "abfnrst", meaning = "\a\b\f\n\r \t";
            if (const size_t at = named.find(char(c)); at != std::string_view::npos) {
                value = static_cast<unsigned char>(meaning[at]);
            } else if (isOctal(c)) { // \ooo
                value = 0;
                for (int n = 0; n < 3 && isOctal(c); ++n) {
                    value = (value << 3) + (c & 07);
                    c = r.get();
                }
                got = true;
            } else if (c == 'x') { // \xHH
                value = 0;
                c = r.get();
                for (int n = 0; n < 2 && isHex(c); ++n) {
                    int digit = (c >= 'a' ? c - 'a' + 'A' : c) - '0';
                    if (digit > 10)
                        digit += '0' + 10 - 'A';
                    value = (value << 4) + digit;
                    c = r.get();
                }
                got = true;
            }
            store(value);
            if (!got)
                c = r.get();
            continue;
        }
        if (c == '\\') {
            escape = true;
            c = r.get();
            continue;
        }
        if (quoted) {
            if (c == quoted) {
                quoted = 0;
                c = r.get();
                continue;
            }
        } else if (c == '"' || c == '\'') {
            quoted = c;
            c = r.get();
            continue;
        } else if (isSpace(c) || c == '#') {
            r.unget();
            break;
        }
        store(c);
        c = r.get();
    }
    if (c == EOF && len == 0)
        return false;
    // pppd keeps the word in a C string: an escaped NUL ends it.
    if (const size_t nul = word.find('\0'); nul != std::string::npos)
        word.resize(nul);
    return true;
}

// ---------------------------------------------------------------------------
// Options.

struct Options
{
    std::vector<std::string> argv, files;
    std::string user, password, remotename, linkname, ipparam, ipUpScript, ipDownScript, logfile, pty, tty, plugin,
        pppol2tp;
    bool usepeerdns = false, nodetach = false, passive = false, requireMppe = false;
};

// pppd options taking one argument that the stand-in does not act on; their argument
// must not be mistaken for an option.
bool takesArgument(std::string_view w)
{
    static constexpr std::string_view names[] = { "name", "call", "connect", "disconnect", "init", "welcome", "socket",
        "record", "mtu", "mru", "asyncmap", "escape", "netmask", "maxfail", "holdoff", "idle", "maxconnect",
        "active-filter", "pass-filter", "connect-delay", "lcp-echo-interval", "lcp-echo-failure", "lcp-restart",
        "lcp-max-terminate", "lcp-max-configure", "lcp-max-failure", "ipcp-restart", "ipcp-max-terminate",
        "ipcp-max-configure", "ipcp-max-failure", "ipv6cp-restart", "ipv6cp-max-terminate", "ipv6cp-max-configure",
        "ipv6cp-max-failure", "pap-restart", "pap-max-authreq", "pap-timeout", "chap-restart", "chap-max-challenge",
        "chap-interval", "chap-timeout", "eap-restart", "eap-max-sreq", "eap-timeout", "eap-max-rreq", "eap-interval",
        "ms-dns", "ms-wins", "domain", "remotenumber", "ifname", "unit", "bsdcomp", "deflate", "vj-max-slots", "kdebug",
        "logfd", "child-timeout", "ipv6", "ipv6-up-script", "ipv6-down-script", "mrru", "endpoint", "set", "unset",
        "maxoctets", "mo-direction", "mo-timeout", "pppol2tp_tunnel_id", "pppol2tp_session_id", "pppol2tp_debug_mask" };
    for (std::string_view n : names)
        if (n == w)
            return true;
    return false;
}

struct Parser
{
    Options &o;
    std::string error;

    bool parseWords(const std::vector<std::string> &words, int depth)
    {
        for (size_t i = 0; i < words.size(); ++i) {
            const std::string &w = words[i];
            auto arg = [&](std::string &dst, size_t limit = std::string::npos) {
                if (i + 1 >= words.size()) {
                    error = "too few parameters for option '" + w + "'";
                    return false;
                }
                dst = words[++i].substr(0, limit);
                return true;
            };
            std::string value;
            if (w == "file") {
                if (!arg(value) || !readOptionsFile(value, depth + 1))
                    return false;
            } else if (w == "user") { // MAXNAMELEN 256: pppd keeps 255 bytes
                if (!arg(o.user, 255))
                    return false;
            } else if (w == "password") { // MAXSECRETLEN 256
                if (!arg(o.password, 255))
                    return false;
            } else if (w == "remotename") {
                if (!arg(o.remotename, 255))
                    return false;
            } else if (w == "linkname") {
                if (!arg(o.linkname))
                    return false;
            } else if (w == "ipparam") {
                if (!arg(o.ipparam))
                    return false;
            } else if (w == "ip-up-script") {
                if (!arg(o.ipUpScript))
                    return false;
            } else if (w == "ip-down-script") {
                if (!arg(o.ipDownScript))
                    return false;
            } else if (w == "logfile") {
                if (!arg(o.logfile) || !openLogfile())
                    return false;
            } else if (w == "pty") {
                if (!arg(o.pty))
                    return false;
            } else if (w == "plugin") {
                if (!arg(o.plugin))
                    return false;
            } else if (w == "pppol2tp") {
                if (!arg(o.pppol2tp))
                    return false;
            } else if (w == "usepeerdns") {
                o.usepeerdns = true;
            } else if (w == "nodetach") {
                o.nodetach = true;
            } else if (w == "passive") {
                o.passive = true;
            } else if (w == "require-mppe" || w == "require-mppe-40" || w == "require-mppe-128") {
                o.requireMppe = true;
            } else if (w == "nomppe") {
                o.requireMppe = false;
            } else if (w.rfind("/dev/", 0) == 0) {
                o.tty = w;
            } else if (takesArgument(w)) {
                if (!arg(value))
                    return false;
            } // everything else: ignored
        }
        return true;
    }

    bool readOptionsFile(const std::string &path, int depth)
    {
        if (depth > 10) {
            error = "options files nested too deeply at " + path;
            return false;
        }
        std::string text;
        if (!readFile(path, text)) {
            error = "Can't open options file " + path + ": " + errText();
            return false;
        }
        o.files.push_back(path);
        WordReader reader{ text };
        std::vector<std::string> words;
        std::string word;
        while (getWord(reader, word))
            words.push_back(word);
        return parseWords(words, depth);
    }

    bool openLogfile()
    {
        int fd = ::open(o.logfile.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 && errno == EEXIST)
            fd = ::open(o.logfile.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd < 0) {
            error = "Can't open log file " + o.logfile + ": " + errText();
            return false;
        }
        if (g_logFd != 2)
            ::close(g_logFd);
        g_logFd = fd;
        return true;
    }
};

// ---------------------------------------------------------------------------
// Behaviour rules and the calls log.

struct Rule
{
    std::string action;
    std::vector<std::string> args;
    std::string rest; // for `exit`: the text after CODE
};

std::vector<std::string> splitBlanks(std::string_view s)
{
    std::vector<std::string> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
            ++i;
        const size_t start = i;
        while (i < s.size() && s[i] != ' ' && s[i] != '\t')
            ++i;
        if (i > start)
            out.emplace_back(s.substr(start, i - start));
    }
    return out;
}

Rule findRule(const std::string &user)
{
    std::string text;
    std::string_view fallback, exact;
    bool haveFallback = false, haveExact = false;
    if (readFile(kBehaviourFile, text)) {
        std::string_view all(text);
        while (!all.empty() && !haveExact) {
            const size_t nl = all.find('\n');
            std::string_view line = all.substr(0, nl);
            all = nl == std::string_view::npos ? std::string_view() : all.substr(nl + 1);
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            const size_t tab = line.find('\t');
            if (line.empty() || line.front() == '#' || tab == std::string_view::npos)
                continue;
            const std::string_view key = line.substr(0, tab);
            if (key == user) {
                exact = line.substr(tab + 1);
                haveExact = true;
            } else if (key == "*" && !haveFallback) {
                fallback = line.substr(tab + 1);
                haveFallback = true;
            }
        }
    }
    Rule rule;
    if (!haveExact && !haveFallback) {
        rule.action = "up";
        rule.args = { "10.64.0.2", "10.64.0.1" };
        return rule;
    }
    const std::string_view body = haveExact ? exact : fallback;
    const size_t tab = body.find('\t');
    const std::vector<std::string> action = splitBlanks(body.substr(0, tab));
    rule.action = action.empty() ? std::string() : action[0];
    const std::string_view args = tab == std::string_view::npos ? std::string_view() : body.substr(tab + 1);
    rule.args = splitBlanks(args);
    // `exit CODE text`: the text after CODE keeps its blanks.
    size_t i = 0;
    while (i < args.size() && (args[i] == ' ' || args[i] == '\t'))
        ++i;
    while (i < args.size() && args[i] != ' ' && args[i] != '\t')
        ++i;
    while (i < args.size() && (args[i] == ' ' || args[i] == '\t'))
        ++i;
    rule.rest = std::string(args.substr(i));
    return rule;
}

// Length of the valid UTF-8 sequence at the start of s, 0 if there is none.
size_t utf8Length(std::string_view s)
{
    const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char c = b(0);
    const size_t n = c >= 0xf0 && c <= 0xf4 ? 4 : c >= 0xe0 && c <= 0xef ? 3 : c >= 0xc2 && c <= 0xdf ? 2 : 0;
    if (n == 0 || s.size() < n)
        return 0;
    for (size_t i = 1; i < n; ++i)
        if ((b(i) & 0xc0) != 0x80)
            return 0;
    const uint32_t second = b(1);
    if ((c == 0xe0 && second < 0xa0) || (c == 0xed && second > 0x9f) || (c == 0xf0 && second < 0x90)
        || (c == 0xf4 && second > 0x8f))
        return 0; // overlong, surrogate or beyond U+10FFFF
    return n;
}

// A JSON string; a byte that is not part of valid UTF-8 becomes \u00XX (Latin-1).
std::string json(std::string_view s)
{
    std::string out = "\"";
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        char buf[8];
        if (c >= 0x80) {
            if (const size_t n = utf8Length(s.substr(i)); n > 0) {
                out += s.substr(i, n);
                i += n;
                continue;
            }
        }
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c >= 0x7f) {
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += char(c);
        }
        ++i;
    }
    return out + '"';
}

std::string jsonList(const std::vector<std::string> &v)
{
    std::string out = "[";
    for (size_t i = 0; i < v.size(); ++i)
        out += (i ? "," : "") + json(v[i]);
    return out + ']';
}

void appendCallLog(
    const Options &o, const std::string &action, const std::vector<std::string> &args, const std::string &error)
{
    ::mkdir(kStateDir, 0755);
    std::string line = "{\"pid\":" + std::to_string(::getpid()) + ",\"argv\":" + jsonList(o.argv)
        + ",\"files\":" + jsonList(o.files) + ",\"tty\":" + json(o.tty) + ",\"user\":" + json(o.user)
        + ",\"password\":" + json(o.password) + ",\"remotename\":" + json(o.remotename)
        + ",\"linkname\":" + json(o.linkname) + ",\"ipparam\":" + json(o.ipparam)
        + ",\"ip_up_script\":" + json(o.ipUpScript) + ",\"ip_down_script\":" + json(o.ipDownScript)
        + ",\"logfile\":" + json(o.logfile) + ",\"pty\":" + json(o.pty) + ",\"plugin\":" + json(o.plugin)
        + ",\"pppol2tp\":" + json(o.pppol2tp) + ",\"usepeerdns\":" + (o.usepeerdns ? "true" : "false")
        + ",\"nodetach\":" + (o.nodetach ? "true" : "false") + ",\"passive\":" + (o.passive ? "true" : "false")
        + ",\"require_mppe\":" + (o.requireMppe ? "true" : "false")
        + ",\"action\":" + json(action) + ",\"args\":" + jsonList(args);
    if (!error.empty())
        line += ",\"error\":" + json(error);
    line += "}\n";
    const int fd = ::open(kCallsLog, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
        writeAll(fd, line); // one write: lines of concurrent runs do not mix
        ::close(fd);
    }
}

// ---------------------------------------------------------------------------
// The link.

struct Link
{
    Options o;
    bool mode2 = false; // started by xl2tpd
    int sigFd = -1, ttyFd = -1, tunFd = -1, ptyMaster = -1;
    pid_t ptyChild = -1;
    bool ttyHungUp = false;
    std::string pidFile, unitPidFile, ifname, local, remote;
    bool up = false, everConnected = false;
    int64_t upSinceMs = 0;
    std::vector<std::string> env; // pppd's script environment, filled as pppd fills it

    void setenv(const std::string &name, const std::string &value)
    {
        for (std::string &e : env)
            if (e.compare(0, name.size() + 1, name + '=') == 0) {
                e = name + '=' + value;
                return;
            }
        env.push_back(name + '=' + value);
    }
    std::string speed() const { return mode2 ? "0" : "38400"; }
};

// In a child before exec: default signals, and nothing inherited beyond fds 0-2
// (keep, if given, is close-on-exec).
void prepareChild(int keep = -1)
{
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    if (keep < 3) {
        ::close_range(3, ~0U, 0);
    } else {
        ::close_range(3, unsigned(keep) - 1, 0);
        ::close_range(unsigned(keep) + 1, ~0U, 0);
    }
}

// pppd's run_program(): skipped unless a regular executable file; new session, umask
// 077, cwd /, std streams on /dev/null, the script environment only. Waited for,
// at most timeoutMs.
void runScript(Link &l, const std::string &path, const std::vector<std::string> &extraEnv)
{
    if (path.empty())
        return;
    using Stat = struct stat;
    Stat st{};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0)
        return;
    std::vector<std::string> args = { path, l.ifname, "", l.speed(), l.local, l.remote, l.o.ipparam };
    std::vector<std::string> env = l.env;
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char *> argv, envp;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const int logFd = ::fcntl(g_logFd, F_DUPFD_CLOEXEC, 3);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setsid();
        ::umask(S_IRWXG | S_IRWXO);
        if (::chdir("/") != 0) { }
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        prepareChild(logFd);
        ::execve(path.c_str(), argv.data(), envp.data());
        writeAll(logFd, "Can't execute " + path + ": " + errText() + "\n");
        ::_exit(99);
    }
    if (logFd >= 0)
        ::close(logFd);
    if (pid < 0) {
        logLine("Failed to create child process for " + path + ": " + errText());
        return;
    }
    for (const int64_t end = nowMs() + kScriptTimeoutMs; nowMs() < end; sleepMs(5))
        if (::waitpid(pid, nullptr, WNOHANG) != 0)
            return;
    logLine("Script " + path + " still running after " + std::to_string(kScriptTimeoutMs / 1000) + " s, not waiting");
}

void removePidFiles(Link &l)
{
    if (!l.unitPidFile.empty())
        ::unlink(l.unitPidFile.c_str());
    if (!l.pidFile.empty())
        ::unlink(l.pidFile.c_str());
    l.unitPidFile.clear();
    l.pidFile.clear();
}

bool ifIoctl(int sock, unsigned long request, ifreq &ifr, const std::string &what)
{
    if (::ioctl(sock, request, &ifr) == 0)
        return true;
    logLine("ioctl(" + what + "): " + errText());
    return false;
}

void setAddr(ifreq &ifr, const std::string &name, in_addr_t addr)
{
    std::memset(&ifr, 0, sizeof ifr);
    std::strncpy(ifr.ifr_name, name.c_str(), IFNAMSIZ - 1);
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = addr;
    std::memcpy(&ifr.ifr_addr, &sin, sizeof sin);
}

// A TUN named pppN configured as pppd's sifaddr()/sifup() configure the PPP unit.
bool bringUp(
    Link &l, const std::string &local, const std::string &remote, const std::string &dns1, const std::string &dns2)
{
    in_addr ours{}, his{};
    if (::inet_pton(AF_INET, local.c_str(), &ours) != 1 || ::inet_pton(AF_INET, remote.c_str(), &his) != 1) {
        logLine("nivora-pppd-standin: bad address in the behaviour rule: " + local + " " + remote);
        return false;
    }
    l.tunFd = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC | O_NONBLOCK);
    ifreq ifr{};
    ifr.ifr_flags = IFF_TUN | IFF_NO_PI;
    std::strncpy(ifr.ifr_name, "ppp%d", IFNAMSIZ - 1);
    if (l.tunFd < 0 || ::ioctl(l.tunFd, TUNSETIFF, &ifr) != 0) {
        logLine("Couldn't create the ppp interface (TUN): " + errText());
        return false;
    }
    l.ifname = ifr.ifr_name;
    l.local = local;
    l.remote = remote;
    l.everConnected = true;
    l.setenv("IFNAME", l.ifname);
    logLine("Using interface " + l.ifname);
    if (!l.o.tty.empty())
        logLine("Connect: " + l.ifname + " <--> " + l.o.tty);
    if (!l.pidFile.empty())
        writeFileAtomic(l.pidFile, std::to_string(::getpid()) + "\n" + l.ifname + "\n");
    l.unitPidFile = "/run/" + l.ifname + ".pid";
    writeFileAtomic(l.unitPidFile, std::to_string(::getpid()) + "\n");

    const int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    bool ok = sock >= 0;
    setAddr(ifr, l.ifname, ours.s_addr);
    ok = ok && ifIoctl(sock, SIOCSIFADDR, ifr, "SIOCSIFADDR");
    setAddr(ifr, l.ifname, his.s_addr);
    ok = ok && ifIoctl(sock, SIOCSIFDSTADDR, ifr, "SIOCSIFDSTADDR");
    setAddr(ifr, l.ifname, INADDR_BROADCAST);
    ok = ok && ifIoctl(sock, SIOCSIFNETMASK, ifr, "SIOCSIFNETMASK");
    std::memset(&ifr, 0, sizeof ifr);
    std::strncpy(ifr.ifr_name, l.ifname.c_str(), IFNAMSIZ - 1);
    ok = ok && ifIoctl(sock, SIOCGIFFLAGS, ifr, "SIOCGIFFLAGS");
    ifr.ifr_flags |= IFF_UP | IFF_POINTOPOINT | IFF_RUNNING;
    ok = ok && ifIoctl(sock, SIOCSIFFLAGS, ifr, "SIOCSIFFLAGS");
    if (sock >= 0)
        ::close(sock);
    if (!ok)
        return false;

    l.up = true;
    l.upSinceMs = nowMs();
    logLine("local  IP address " + local);
    logLine("remote IP address " + remote);
    l.setenv("IPLOCAL", local);
    l.setenv("IPREMOTE", remote);
    if (l.o.usepeerdns) {
        if (!dns1.empty()) {
            logLine("primary   DNS address " + dns1);
            l.setenv("DNS1", dns1);
        }
        if (!dns2.empty()) {
            logLine("secondary DNS address " + dns2);
            l.setenv("DNS2", dns2);
        }
        if (!dns1.empty() || !dns2.empty())
            l.setenv("USEPEERDNS", "1");
    }
    runScript(l, l.o.ipUpScript, {});
    return true;
}

bool interfaceBytes(const std::string &ifname, uint64_t &tx, uint64_t &rx)
{
    ifaddrs *list = nullptr;
    if (::getifaddrs(&list) != 0)
        return false;
    bool found = false;
    // glibc gives the link entry (a TUN's has no address) the kernel's counters.
    for (ifaddrs *i = list; i; i = i->ifa_next)
        if (i->ifa_data && (!i->ifa_addr || i->ifa_addr->sa_family == AF_PACKET) && ifname == i->ifa_name) {
            const auto *stats = static_cast<const rtnl_link_stats *>(i->ifa_data);
            tx = stats->tx_bytes;
            rx = stats->rx_bytes;
            found = true;
        }
    ::freeifaddrs(list);
    return found;
}

// pppd's ipcp_down() and link_terminated(): statistics, interface down without its
// address, ip-down, then the unit goes.
void takeDown(Link &l)
{
    if (!l.up)
        return;
    l.up = false;
    const int64_t seconds = (nowMs() - l.upSinceMs) / 1000;
    uint64_t tx = 0, rx = 0;
    interfaceBytes(l.ifname, tx, rx);
    const int64_t tenths = (seconds + 5) / 6;
    logLine("Connect time " + std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " minutes.");
    logLine("Sent " + std::to_string(tx) + " bytes, received " + std::to_string(rx) + " bytes.");
    const int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sock >= 0) {
        ifreq ifr{};
        std::strncpy(ifr.ifr_name, l.ifname.c_str(), IFNAMSIZ - 1);
        if (::ioctl(sock, SIOCGIFFLAGS, &ifr) == 0) {
            ifr.ifr_flags &= ~IFF_UP;
            ::ioctl(sock, SIOCSIFFLAGS, &ifr);
        }
        setAddr(ifr, l.ifname, 0);
        ::ioctl(sock, SIOCSIFADDR, &ifr);
        ::close(sock);
    }
    runScript(l, l.o.ipDownScript,
        { "CONNECT_TIME=" + std::to_string(seconds), "BYTES_SENT=" + std::to_string(tx),
            "BYTES_RCVD=" + std::to_string(rx) });
    ::close(l.tunFd);
    l.tunFd = -1;
    if (!l.unitPidFile.empty())
        ::unlink(l.unitPidFile.c_str());
    l.unitPidFile.clear();
}

uint16_t checksum(const uint8_t *p, size_t n)
{
    uint32_t sum = 0;
    for (; n > 1; p += 2, n -= 2)
        sum += uint32_t(p[0] << 8 | p[1]);
    if (n)
        sum += uint32_t(p[0] << 8);
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return uint16_t(~sum);
}

// Any IPv4 echo request into the TUN comes back as the reply from its destination.
void answerPackets(Link &l)
{
    uint8_t pkt[65536];
    for (int budget = 64; budget > 0; --budget) {
        const ssize_t n = ::read(l.tunFd, pkt, sizeof pkt);
        if (n <= 0)
            return;
        const size_t len = size_t(n);
        if (len < 20 || (pkt[0] >> 4) != 4)
            continue;
        const size_t ihl = size_t(pkt[0] & 0x0f) * 4;
        const size_t total = size_t(pkt[2] << 8 | pkt[3]);
        if (ihl < 20 || total > len || total < ihl + 8 || pkt[9] != IPPROTO_ICMP || pkt[ihl] != 8 || pkt[ihl + 1] != 0)
            continue;
        if ((pkt[6] & 0x3f) != 0 || pkt[7] != 0) // fragments: not answered
            continue;
        uint8_t addr[4];
        std::memcpy(addr, pkt + 12, 4);
        std::memcpy(pkt + 12, pkt + 16, 4);
        std::memcpy(pkt + 16, addr, 4);
        pkt[8] = 64;
        pkt[10] = pkt[11] = 0;
        const uint16_t ipSum = checksum(pkt, ihl);
        pkt[10] = uint8_t(ipSum >> 8);
        pkt[11] = uint8_t(ipSum);
        pkt[ihl] = 0;
        pkt[ihl + 2] = pkt[ihl + 3] = 0;
        const uint16_t icmpSum = checksum(pkt + ihl, total - ihl);
        pkt[ihl + 2] = uint8_t(icmpSum >> 8);
        pkt[ihl + 3] = uint8_t(icmpSum);
        if (::write(l.tunFd, pkt, total) < 0) { }
    }
}

bool drainHungUp(int fd)
{
    char buf[4096];
    for (int budget = 64; budget > 0; --budget) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n == 0 || (n < 0 && errno == EIO))
            return true;
        if (n < 0)
            return false;
    }
    return false;
}

enum class Event { Timeout, Term, Int, Hup, TtyHangup, PtyGone };

// Serves the TUN and the tty until something happens or timeoutMs (-1: no limit) passes.
Event waitEvent(Link &l, int timeoutMs)
{
    const int64_t end = timeoutMs < 0 ? -1 : nowMs() + timeoutMs;
    for (;;) {
        pollfd fds[4];
        nfds_t n = 0;
        fds[n++] = { l.sigFd, POLLIN, 0 };
        const int tunAt = l.tunFd >= 0 ? int(n) : -1;
        if (tunAt >= 0)
            fds[n++] = { l.tunFd, POLLIN, 0 };
        const int ttyAt = l.ttyFd >= 0 && !l.ttyHungUp ? int(n) : -1;
        if (ttyAt >= 0)
            fds[n++] = { l.ttyFd, POLLIN, 0 };
        const int ptyAt = l.ptyMaster >= 0 ? int(n) : -1;
        if (ptyAt >= 0)
            fds[n++] = { l.ptyMaster, POLLIN, 0 };
        int wait = -1;
        if (end >= 0) {
            const int64_t left = end - nowMs();
            if (left <= 0)
                return Event::Timeout;
            wait = int(left);
        }
        if (::poll(fds, n, wait) < 0) {
            if (errno == EINTR)
                continue;
            sleepMs(10);
            continue;
        }
        if (fds[0].revents & POLLIN) {
            signalfd_siginfo si{};
            if (::read(l.sigFd, &si, sizeof si) == ssize_t(sizeof si)) {
                switch (si.ssi_signo) {
                case SIGTERM:
                    return Event::Term;
                case SIGINT:
                    return Event::Int;
                case SIGHUP:
                    return Event::Hup;
                case SIGCHLD:
                    for (pid_t pid; (pid = ::waitpid(-1, nullptr, WNOHANG)) > 0;)
                        if (pid == l.ptyChild) {
                            l.ptyChild = -1;
                            return Event::PtyGone;
                        }
                    break;
                default:
                    break;
                }
            }
        }
        if (tunAt >= 0 && fds[tunAt].revents)
            answerPackets(l);
        if (ttyAt >= 0 && fds[ttyAt].revents) {
            if ((fds[ttyAt].revents & (POLLHUP | POLLERR)) || drainHungUp(l.ttyFd)) {
                l.ttyHungUp = true;
                return Event::TtyHangup;
            }
        }
        if (ptyAt >= 0 && fds[ptyAt].revents) {
            if ((fds[ptyAt].revents & (POLLHUP | POLLERR)) || drainHungUp(l.ptyMaster))
                return Event::PtyGone;
        }
    }
}

// pppd's `pty`: /bin/sh -c CMD with stdin and stdout on a pty, stderr on the log.
bool startPty(Link &l)
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128] = {};
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::ptsname_r(master, name, sizeof name)) {
        logLine("Couldn't allocate pseudo-tty: " + errText());
        return false;
    }
    const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        logLine("Couldn't open pseudo-tty " + std::string(name) + ": " + errText());
        ::close(master);
        return false;
    }
    termios tio{};
    if (::tcgetattr(slave, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(slave, TCSANOW, &tio);
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setsid(); // its own process group, so that it can be stopped as a whole
        ::dup2(slave, 0);
        ::dup2(slave, 1);
        if (g_logFd != 2)
            ::dup2(g_logFd, 2);
        prepareChild();
        ::execl("/bin/sh", "sh", "-c", l.o.pty.c_str(), static_cast<char *>(nullptr));
        writeAll(2, "pppd: could not exec /bin/sh: " + errText() + "\n");
        ::_exit(99);
    }
    ::close(slave);
    if (pid < 0) {
        logLine("Failed to create child process: " + errText());
        ::close(master);
        return false;
    }
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    l.ptyMaster = master;
    l.ptyChild = pid;
    return true;
}

void stopPty(Link &l)
{
    if (l.ptyMaster >= 0)
        ::close(l.ptyMaster);
    l.ptyMaster = -1;
    if (l.ptyChild <= 0)
        return;
    ::kill(-l.ptyChild, SIGTERM);
    ::kill(l.ptyChild, SIGTERM);
    for (const int64_t end = nowMs() + 3000; nowMs() < end; sleepMs(5))
        if (::waitpid(l.ptyChild, nullptr, WNOHANG) != 0) {
            l.ptyChild = -1;
            return;
        }
    ::kill(-l.ptyChild, SIGKILL);
    ::kill(l.ptyChild, SIGKILL);
    ::waitpid(l.ptyChild, nullptr, 0);
    l.ptyChild = -1;
}

[[noreturn]] void finish(Link &l, int code)
{
    stopPty(l);
    if (l.tunFd >= 0)
        ::close(l.tunFd);
    removePidFiles(l);
    ::_exit(code);
}

// Every ending goes through here: the event that ended the wait decides the log
// lines and the exit status, as in pppd.
[[noreturn]] void end(Link &l, Event ev)
{
    int status = kExitUserRequest;
    bool hangup = true, hangupLogged = false;
    switch (ev) {
    case Event::Term:
    case Event::Int:
        logLine("Terminating on signal " + std::to_string(ev == Event::Term ? SIGTERM : SIGINT));
        hangup = false;
        break;
    case Event::Hup:
        logLine("Hangup (SIGHUP)");
        break;
    case Event::Timeout: // updrop: the peer ends LCP, then the line drops
        logLine("LCP terminated by peer (Peer hung up)");
        break;
    case Event::TtyHangup:
    case Event::PtyGone: // the line dropped first
        logLine("Modem hangup");
        hangupLogged = true;
        break;
    }
    takeDown(l);
    stopPty(l);
    if (!hangup && l.ttyFd >= 0 && !l.ttyHungUp) {
        // xl2tpd's `d NAME` TERMs pppd and closes the call: the tty hangs up at once.
        for (const int64_t limit = nowMs() + kTtyHangupWaitMs;;) {
            const int64_t left = limit - nowMs();
            if (left <= 0)
                break;
            if (waitEvent(l, int(left)) == Event::TtyHangup) {
                hangup = true;
                break;
            }
        }
    }
    if (hangup) {
        if (!hangupLogged)
            logLine("Modem hangup");
        status = kExitHangup;
    }
    if (l.everConnected)
        logLine("Connection terminated.");
    finish(l, status);
}

// Waits (timeoutMs -1: for ever) and ends on whatever happens first.
[[noreturn]] void idle(Link &l, int timeoutMs = -1)
{
    end(l, waitEvent(l, timeoutMs));
}

} // namespace

int main(int argc, char **argv)
{
    ::signal(SIGPIPE, SIG_IGN);
    sigset_t mask;
    sigemptyset(&mask);
    for (int s : { SIGTERM, SIGINT, SIGHUP, SIGCHLD })
        sigaddset(&mask, s);
    ::sigprocmask(SIG_BLOCK, &mask, nullptr);

    Link link;
    Options &o = link.o;
    for (int i = 0; i < argc; ++i)
        o.argv.emplace_back(argv[i]);

    Parser parser{ o, {} };
    if (!parser.parseWords(std::vector<std::string>(o.argv.begin() + 1, o.argv.end()), 0)) {
        appendCallLog(o, "", {}, parser.error);
        writeAll(2, "pppd: " + parser.error + "\n");
        return kExitOptionError;
    }
    link.mode2 = !o.tty.empty() || !o.pppol2tp.empty() || o.plugin.find("pppol2tp") != std::string::npos;

    if (o.linkname.find('/') != std::string::npos) { // the pid file stays in /run
        appendCallLog(o, "", {}, "linkname with a /");
        writeAll(2, "pppd: nivora-pppd-standin refuses a linkname with a /\n");
        return kExitOptionError;
    }
    const bool server = o.linkname.empty();
    Rule rule;
    if (server)
        rule.action = "server";
    else
        rule = findRule(o.user);

    link.sigFd = ::signalfd(-1, &mask, SFD_CLOEXEC | SFD_NONBLOCK);
    if (link.sigFd < 0) {
        logLine("signalfd: " + errText());
        return kExitFatal;
    }

    // pppd's script environment as main() and the link set it up.
    link.env.push_back(std::string("PATH=") + kScriptPath);
    link.setenv("ORIG_UID", std::to_string(::getuid()));
    const char *login = ::getlogin();
    if (!login) {
        const passwd *pw = ::getpwuid(::getuid());
        login = pw && pw->pw_name ? pw->pw_name : "(unknown)";
    }
    link.setenv("PPPLOGNAME", login);
    if (!o.tty.empty())
        link.setenv("DEVICE", o.tty);
    link.setenv("PPPD_PID", std::to_string(::getpid()));
    link.setenv("SPEED", link.speed());
    if (!o.linkname.empty()) {
        link.pidFile = "/run/ppp-" + o.linkname + ".pid";
        writeFileAtomic(link.pidFile, std::to_string(::getpid()) + "\n");
        link.setenv("LINKNAME", o.linkname);
    }
    if (!o.remotename.empty())
        link.setenv("PEERNAME", o.remotename);
    appendCallLog(o, rule.action, rule.args, {});

    if (!o.tty.empty()) {
        link.ttyFd = ::open(o.tty.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (link.ttyFd < 0) {
            logLine("Failed to open " + o.tty + ": " + errText());
            finish(link, kExitOpenFailed);
        }
        termios tio{};
        if (::tcgetattr(link.ttyFd, &tio) == 0) {
            ::cfmakeraw(&tio);
            ::tcsetattr(link.ttyFd, TCSANOW, &tio);
        }
        link.everConnected = true;
    }

    if (server || rule.action == "hang")
        idle(link);
    if (rule.action == "stubborn") {
        // A pppd stuck in the kernel: SIGTERM and SIGINT change nothing,
        // only SIGKILL ends it.
        // Unblocked as well: a blocked signal still reaches the signalfd.
        ::signal(SIGTERM, SIG_IGN);
        ::signal(SIGINT, SIG_IGN);
        sigset_t both;
        sigemptyset(&both);
        sigaddset(&both, SIGTERM);
        sigaddset(&both, SIGINT);
        ::sigprocmask(SIG_UNBLOCK, &both, nullptr);
        idle(link);
    }

    const std::vector<std::string> &a = rule.args;
    if (rule.action == "exit") {
        const int code = a.empty() ? kExitFatal : std::atoi(a[0].c_str()) & 0xff;
        std::string_view text = rule.rest;
        while (!text.empty()) {
            const size_t bar = text.find('|');
            logLine(std::string(text.substr(0, bar)));
            text = bar == std::string_view::npos ? std::string_view() : text.substr(bar + 1);
        }
        finish(link, code);
    }
    if (rule.action == "pty") {
        if (o.pty.empty()) {
            logLine("nivora-pppd-standin: the pty rule needs a `pty` option; waiting like `hang`");
            idle(link);
        }
        if (!startPty(link))
            finish(link, kExitFatal);
        link.everConnected = true;
        idle(link);
    }
    if (rule.action == "nomppe" && a.size() >= 2) {
        if (o.requireMppe) {
            for (const char *line : kMppeRefusedLines)
                logLine(line);
            finish(link, kMppeRefusedExit);
        }
        rule.action = "up";
    }
    if ((rule.action == "up" && a.size() >= 2) || (rule.action == "updrop" && a.size() >= 3)) {
        const bool drop = rule.action == "updrop";
        if (!bringUp(link, a[0], a[1], !drop && a.size() > 2 ? a[2] : "", !drop && a.size() > 3 ? a[3] : "")) {
            takeDown(link);
            finish(link, kExitFatal);
        }
        idle(link, drop ? std::max(0, std::atoi(a[2].c_str())) : -1);
    }
    logLine("nivora-pppd-standin: unknown or incomplete behaviour rule '" + rule.action + "'");
    finish(link, kExitFatal);
}
