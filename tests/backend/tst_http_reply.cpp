// SPDX-License-Identifier: MIT
// The reply reader on its own: every reply is fed whole and in pieces of
// one and seven bytes (larger ones in pieces of 4096), and each way must
// end the same.
#include "http_reply.h"

#include <QTest>

using namespace nivora;
using namespace Qt::StringLiterals;

// Qt Test runs the private slots one after another. It calls replies_data() ahead of replies()
// because of the matching name, then runs replies() once for each row. Every slot builds its own
// readers, so no state passes from one to the next.
class TestHttpReply : public QObject
{
    Q_OBJECT
private slots:
    void replies_data();
    void replies();
    void redirectHead();
    void nothingAfterTheEnd();
};

namespace {

// Incomplete stands for a reader that reports neither complete() nor failed(). The value goes
// through the table as an int, so rows cast it: the type streamed into a row has to match its
// column.
enum Outcome { Complete, Incomplete, Failed };

// Only the status line, without the empty line that ends a head. A row adds its header lines and
// "\r\n" itself; ok200 + "\r\n" is a head with no header lines.
const QByteArray ok200 = "HTTP/1.1 200 OK\r\n";

QByteArray chunked(const QByteArray &body, qsizetype piece)
{
    QByteArray out = ok200 + "Transfer-Encoding: chunked\r\n\r\n";
    for (qsizetype at = 0; at < body.size(); at += piece) {
        // mid() stops at the end of the body, so the size line is written from the chunk itself
        // and not from `piece`.
        const QByteArray chunk = body.mid(at, piece);
        out += QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
    }
    return out + "0\r\n\r\n";
}

// Header lines "X-N: v" up to `count`, in a reply of "ok" by length.
QByteArray withHeaderLines(int count)
{
    QByteArray out = ok200;
    // One line fewer than `count`, since Content-Length is the last of them: a count of 3 gives
    // X-0, X-1 and Content-Length. The status line is not counted.
    for (int i = 0; i < count - 1; ++i)
        out += "X-" + QByteArray::number(i) + ": v\r\n";
    return out + "Content-Length: 2\r\n\r\nok";
}

// A head of exactly `bytes` bytes (status line to the empty line), a body "ok".
QByteArray headOfSize(qint64 bytes)
{
    const QByteArray start = ok200 + "Content-Length: 2\r\nX-Pad: ";
    const QByteArray end = "\r\n\r\n";
    // The padding fills what the fixed parts leave. They take 43 and 4 bytes, so 100 asks for 53
    // times 'p'. Below 47 there is nothing left to pad and the head comes out longer than asked.
    // The "ok" is not part of the size.
    return start + QByteArray(bytes - start.size() - end.size(), 'p') + end + "ok";
}

} // namespace

void TestHttpReply::replies_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("closed"); // the connection closes after the bytes
    QTest::addColumn<int>("outcome");
    // The status stays known after a failure: 200 once the status line was read, 0 when the reply
    // failed before that.
    QTest::addColumn<int>("status");
    // A failed reply is expected to show an empty body even if some of it had arrived, while an
    // incomplete one shows the bytes so far.
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error");

    const QString larger = u"reply larger than %1 bytes"_s.arg(MaxReplyBytes);
    const QString headLarger = u"reply headers larger than %1 bytes"_s.arg(MaxHeaderBytes);
    const QString tooMany = u"more than %1 reply header lines"_s.arg(MaxHeaderLines);
    const QString midReply = u"the connection closed mid-reply"_s;

    // Framings.
    QTest::newRow("by length") << ok200 + "Content-Length: 5\r\n\r\nhello" << false << int(Complete) << 200
                               << QByteArray("hello") << QString();
    QTest::newRow("by length, bytes after it left alone")
        << ok200 + "Content-Length: 2\r\n\r\nokEXTRA" << false << int(Complete) << 200 << QByteArray("ok") << QString();
    // The extension after ';' does not disturb the size 5, and the trailer line stays out of the
    // body.
    QTest::newRow("chunked, with extension and trailer")
        << ok200 + "Transfer-Encoding: chunked\r\n\r\n5;name=v\r\nhello\r\n1\r\n!\r\n0\r\nX-Sum: 1\r\n\r\n" << false
        << int(Complete) << 200 << QByteArray("hello!") << QString();
    // If the length won, the body would be "3", the first byte of the chunk's size line.
    QTest::newRow("chunked wins over a length")
        << ok200 + "Content-Length: 1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n" << false
        << int(Complete) << 200 << QByteArray("abc") << QString();
    QTest::newRow("chunked as the last of two codings")
        << ok200 + "Transfer-Encoding: x-none\r\nTransfer-Encoding: Chunked\r\n\r\n2\r\nab\r\n0\r\n\r\n" << false
        << int(Complete) << 200 << QByteArray("ab") << QString();
    // The length is ignored here too, or the body would end at "a". Without chunks only the close
    // can mark the end.
    QTest::newRow("another coding runs to the close")
        << ok200 + "Transfer-Encoding: identity\r\nContent-Length: 1\r\n\r\nabc" << true << int(Complete) << 200
        << QByteArray("abc") << QString();
    QTest::newRow("no length, to the close") << ok200 + "\r\nto the close" << true << int(Complete) << 200
                                             << QByteArray("to the close") << QString();
    QTest::newRow("no length, connection still open") << ok200 + "\r\nso far" << false << int(Incomplete) << 200
                                                      << QByteArray("so far") << QString();
    QTest::newRow("bare line feeds") << QByteArray("HTTP/1.0 200 OK\nContent-Length: 2\n\nok") << false
                                     << int(Complete) << 200 << QByteArray("ok") << QString();
    QTest::newRow("a folded line") << ok200 + "X-Long: a\r\n b\r\nContent-Length: 2\r\n\r\nok" << false
                                   << int(Complete) << 200 << QByteArray("ok") << QString();
    // Equal values count as one length, whether they are in one line or several; the row with 2
    // and 3 below must fail.
    QTest::newRow("repeated equal lengths") << ok200 + "Content-Length: 2, 2\r\nContent-Length: 2\r\n\r\nok" << false
                                            << int(Complete) << 200 << QByteArray("ok") << QString();
    QTest::newRow("204 has no body") << QByteArray("HTTP/1.1 204 No Content\r\n\r\n") << false << int(Complete)
                                     << 204 << QByteArray() << QString();
    QTest::newRow("error status, read whole") << QByteArray("HTTP/1.1 503 Busy\r\nContent-Length: 4\r\n\r\nbusy")
                                              << false << int(Complete) << 503 << QByteArray("busy") << QString();

    // Malformed.
    QTest::newRow("not HTTP") << QByteArray("HTTX/1.1 200 OK\r\n\r\n") << false << int(Failed) << 0 << QByteArray()
                              << u"malformed reply (status line)"_s;
    QTest::newRow("status not a number") << QByteArray("HTTP/1.1 2x0 OK\r\n\r\n") << false << int(Failed) << 0
                                         << QByteArray() << u"malformed reply (status line)"_s;
    QTest::newRow("lengths that disagree") << ok200 + "Content-Length: 2\r\nContent-Length: 3\r\n\r\nok" << false
                                           << int(Failed) << 200 << QByteArray() << u"malformed reply (Content-Length)"_s;
    QTest::newRow("negative length") << ok200 + "Content-Length: -1\r\n\r\n" << false << int(Failed) << 200
                                     << QByteArray() << u"malformed reply (Content-Length)"_s;
    QTest::newRow("chunk size not hex") << ok200 + "Transfer-Encoding: chunked\r\n\r\nzz\r\n" << false << int(Failed)
                                        << 200 << QByteArray() << u"malformed reply (chunk size)"_s;
    // The zeros keep the size at 0, so it is the endless line that must be refused, and without
    // waiting for a close.
    QTest::newRow("chunk size line without end")
        << ok200 + "Transfer-Encoding: chunked\r\n\r\n" + QByteArray(2000, '0') << false << int(Failed) << 200
        << QByteArray() << u"malformed reply (chunk size)"_s;
    // Size 2 takes "ab", and then 'c' stands where the line end has to be.
    QTest::newRow("chunk longer than its size") << ok200 + "Transfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n" << false
                                                << int(Failed) << 200 << QByteArray() << u"malformed reply (chunk end)"_s;

    // Cut short.
    QTest::newRow("closed inside the head") << ok200 + "Content-Len" << true << int(Failed) << 200 << QByteArray()
                                            << midReply;
    QTest::newRow("closed inside a body by length") << ok200 + "Content-Length: 9\r\n\r\nshort" << true << int(Failed)
                                                    << 200 << QByteArray() << midReply;
    QTest::newRow("closed before the last chunk") << ok200 + "Transfer-Encoding: chunked\r\n\r\n1\r\na\r\n" << true
                                                  << int(Failed) << 200 << QByteArray() << midReply;

    // Limits.
    QTest::newRow("header lines at the limit") << withHeaderLines(MaxHeaderLines) << false << int(Complete) << 200
                                               << QByteArray("ok") << QString();
    QTest::newRow("header lines past the limit") << withHeaderLines(MaxHeaderLines + 1) << false << int(Failed) << 200
                                                 << QByteArray() << tooMany;
    QTest::newRow("head at its size limit") << headOfSize(MaxHeaderBytes) << false << int(Complete) << 200
                                            << QByteArray("ok") << QString();
    QTest::newRow("head past its size limit") << headOfSize(MaxHeaderBytes + 1) << false << int(Failed) << 200
                                              << QByteArray() << headLarger;
    // No line end ever comes, so the status is still 0, unlike the row above, whose status line
    // was whole.
    QTest::newRow("status line past the head limit") << "HTTP/1.1 200 " + QByteArray(MaxHeaderBytes, 'x') << false
                                                     << int(Failed) << 0 << QByteArray() << headLarger;
    // One header line and MaxHeaderLines trailer lines: each part is within the limit, but they
    // are counted together and come to one too many.
    QByteArray trailers = ok200 + "Transfer-Encoding: chunked\r\n\r\n0\r\n";
    for (int i = 0; i < MaxHeaderLines; ++i)
        trailers += "X-T: 1\r\n";
    QTest::newRow("header and trailer lines past the limit") << trailers + "\r\n" << false << int(Failed) << 200
                                                             << QByteArray() << tooMany;
    // No body follows, so the announced length alone must cause the failure.
    QTest::newRow("length past the cap") << ok200 + "Content-Length: " + QByteArray::number(MaxReplyBytes + 1)
                                                + "\r\n\r\n"
                                         << false << int(Failed) << 200 << QByteArray() << larger;
    QTest::newRow("chunk size past the cap") << ok200 + "Transfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFFFFF\r\n"
                                             << false << int(Failed) << 200 << QByteArray() << larger;
    // Exactly the cap. The heads and chunk size lines of the rows below come on top of it and
    // still pass, so only body bytes count; the one extra 'd' is what fails.
    const QByteArray atCap(MaxReplyBytes, 'c');
    QTest::newRow("chunks up to the cap") << chunked(atCap, 100000) << false << int(Complete) << 200 << atCap
                                          << QString();
    QTest::newRow("chunks past the cap") << chunked(atCap + 'd', 100000) << false << int(Failed) << 200
                                         << QByteArray() << larger;
    QTest::newRow("to the close, up to the cap") << ok200 + "\r\n" + atCap << true << int(Complete) << 200 << atCap
                                                 << QString();
    // Not closed, so the failure has to come from the byte past the cap and not from the end of
    // the connection.
    QTest::newRow("to the close, past the cap") << ok200 + "\r\n" + atCap + 'd' << false << int(Failed) << 200
                                                << QByteArray() << larger;
}

void TestHttpReply::replies()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, closed);
    QFETCH(int, outcome);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, error);

    // Keeps the number of calls down for big replies: 100000 bytes take 25 feeds of 4096, though
    // still 14286 feeds of seven.
    const qsizetype small = reply.size() > 65536 ? 4096 : 1;
    // The list needs a single element type, hence the cast of 7. A row needs at least one byte,
    // because sawBytes() is checked for all of them.
    for (const qsizetype piece : {reply.size(), small, qsizetype(7)}) {
        HttpReplyReader reader;
        // Feeding goes on after the reader has completed or failed, so rows with surplus bytes
        // also check that these change nothing. qMin() keeps the last slice in range: ten bytes in
        // sevens are 7 and 3.
        for (qsizetype at = 0; at < reply.size(); at += piece)
            reader.feed(QByteArrayView(reply).sliced(at, qMin(piece, reply.size() - at)));
        if (closed)
            reader.close();
        // Names the piece size in the QVERIFY2 messages. A failed check leaves the slot, so the
        // remaining sizes of that row are not tried.
        const QByteArray where = "in pieces of " + QByteArray::number(piece);
        QVERIFY2(reader.sawBytes(), where.constData());
        QVERIFY2(reader.complete() == (outcome == Complete), where.constData());
        QVERIFY2(reader.failed() == (outcome == Failed), where.constData());
        QCOMPARE(reader.status(), status);
        QCOMPARE(reader.body(), body);
        QCOMPARE(reader.error(), error);
    }
}

// The head of a redirect is all the caller needs; the reader says when it
// is there, before any of the body.
void TestHttpReply::redirectHead()
{
    HttpReplyReader reader;
    reader.feed("HTTP/1.1 302 Found\r\nLocation: /next?a=1\r\nContent-Length: 100\r\n");
    // All header lines are there, but the empty line that ends the head is not.
    QVERIFY(!reader.headComplete());
    // Ends the head and brings 3 of the 100 body bytes, so the head is complete while the reply is
    // not.
    reader.feed("\r\nmov");
    QVERIFY(reader.headComplete());
    QVERIFY(!reader.complete());
    QCOMPARE(reader.status(), 302);
    QCOMPARE(reader.location(), QByteArray("/next?a=1"));
}

// Complete and failed are both final: later bytes and a close must change neither the state nor
// the body, nor replace the first error with the one for a connection closed mid-reply.
void TestHttpReply::nothingAfterTheEnd()
{
    HttpReplyReader failed;
    failed.feed("HTTP/1.1 200 OK\r\nContent-Length: x\r\n\r\n");
    QVERIFY(failed.failed());
    failed.feed("more");
    failed.close();
    QCOMPARE(failed.error(), u"malformed reply (Content-Length)"_s);
    QCOMPARE(failed.body(), QByteArray());

    HttpReplyReader done;
    done.feed("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    QVERIFY(done.complete());
    done.feed("more");
    done.close();
    QVERIFY(done.complete());
    QCOMPARE(done.body(), QByteArray("ok"));
}

// Runs on a QCoreApplication, so no display is needed. The moc output is included below because
// the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestHttpReply)
#include "tst_http_reply.moc"
