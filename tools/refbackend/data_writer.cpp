// SPDX-License-Identifier: MIT
#include "data_writer.h"

#include <QDir>
#include <QSaveFile>

namespace nivora::refbackend {

namespace {

// Writes the accounts and cards held in memory back to their INI files. writeAccounts and
// writeCards build the whole text from the kept header and the list, then pass it to save, which
// replaces the old file only when commit succeeds. Building the text also changes the data: clear
// secrets become hashed ones, and stay so even if saving fails.
bool save(const QString &path, const QString &text, QString &error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        error = path + u": " + file.errorString();
        return false;
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The result needs no test here: QSaveFile remembers a failed write and commit() then returns
    // false.
    file.write(text.toUtf8());
    if (!file.commit()) {
        error = path + u": " + file.errorString();
        return false;
    }
    return true;
}

// Goes through the verifier text and back, so memory holds what the file will say. Secrets already
// hashed are left alone.
void hashClearSecret(StoredSecret &secret)
{
    if (secret.isClear()) {
        if (auto hashed = StoredSecret::fromVerifier(secret.toVerifier()))
            secret = *hashed;
    }
}

QString yesNo(bool on) { return on ? QStringLiteral("yes") : QStringLiteral("no"); }

} // namespace

bool writeAccounts(DataSet &data, QString &error)
{
    QString text = data.accountsHeader;
    for (Account &a : data.accounts) {
        hashClearSecret(a.secret);
        text += u'[' + a.name + u"]\n";
        text += u"passcheck = " + a.secret.toVerifier() + u'\n';
        text += u"viewkey = " + a.viewkey + u'\n';
        text += u"connecthash = " + a.connecthash + u'\n';
        text += u"expires = " + a.expiresText + u'\n';
        text += u"trial = " + yesNo(a.trial) + u'\n';
        text += u"computers = " + QString::number(a.computers) + u"\n\n";
    }
    return save(QDir(data.dir).filePath(QStringLiteral("accounts.ini")), text, error);
}

bool writeCards(DataSet &data, QString &error)
{
    QString text = data.cardsHeader;
    for (Card &c : data.cards) {
        hashClearSecret(c.secret);
        text += u'[' + c.number + u"]\n";
        text += u"passcheck = " + c.secret.toVerifier() + u'\n';
        text += u"days = " + QString::number(c.days) + u'\n';
        const char16_t *state = c.state == Card::Used ? u"used" : c.state == Card::Expired ? u"expired" : u"unused";
        text += u"state = " + QString::fromUtf16(state) + u"\n\n";
    }
    return save(QDir(data.dir).filePath(QStringLiteral("cards.ini")), text, error);
}

} // namespace nivora::refbackend
