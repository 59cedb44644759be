#include "app/CServiceUpdateCheck.h"

#include "app/CDataApp.h"
#include "app/CServiceCodeSignature.h"
#include "app/CServiceSysInfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QProcess>
#include <QTimer>
#include <QUrl>

namespace {

// Bounds the search for a free download name; beyond it the download fails.
int const MaxNameNumber = 9999;

}

CServiceUpdateCheck::CServiceUpdateCheck(CDataApp* app)
    : QObject(nullptr)
    , m_app(app)
    , m_checkState(CheckRunning)
    , m_downState(DownNone)
    , m_reply(nullptr)
    , m_manager(new QNetworkAccessManager(this))
    , m_timer(new QTimer(this))
    , m_timeoutMsecs(DefaultTimeoutMsecs)
    , m_maxDownloadBytes(DefaultMaxDownloadBytes)
{
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &CServiceUpdateCheck::TimedOut);
}

// A download cut short leaves no partial installer behind.
CServiceUpdateCheck::~CServiceUpdateCheck()
{
    if (m_downFile.isOpen())
        m_downFile.remove();
}

QString CServiceUpdateCheck::PlatformToken(int macintoshVersion)
{
    // 2 is Mac OS X 10.0, up to 8 for 10.6; later and unknown versions share one token.
    if (macintoshVersion < 2 || macintoshVersion > 8)
        return "mac";
    return QString("mac10%1").arg(macintoshVersion - 2);
}

QString CServiceUpdateCheck::getPlatform() const
{
    return PlatformToken(CServiceSysInfo::MacintoshVersion());
}

QString CServiceUpdateCheck::getUrl() const
{
    QString const platform = getPlatform();
    if (platform.isEmpty())
        return QString();
    return QString("%1?softid=%2&verid=%3&platform=%4&updaterver=%5")
        .arg(m_app->updateCheckUrl)
        .arg(m_app->softId)
        .arg(m_app->verId)
        .arg(platform)
        .arg(1);
}

void CServiceUpdateCheck::check()
{
    if (m_reply)
        return;
    m_checkState = CheckRunning;
    m_body.clear();
    m_reply = m_manager->get(QNetworkRequest(QUrl(getUrl())));
    // Without a bound the network layer buffers whatever the server sends before we can stop it.
    m_reply->setReadBufferSize(MaxReplyBytes + 1);
    connect(m_reply, &QNetworkReply::downloadProgress, this, &CServiceUpdateCheck::checkProgress);
    connect(m_reply, &QNetworkReply::errorOccurred, this, &CServiceUpdateCheck::checkError);
    connect(m_reply, &QNetworkReply::finished, this, &CServiceUpdateCheck::checkFinished);
    connect(m_reply, &QNetworkReply::readyRead, this, &CServiceUpdateCheck::ReadReply);
    m_timer->start(m_timeoutMsecs);
}

void CServiceUpdateCheck::checkError(QNetworkReply::NetworkError)
{
    if (m_checkState != CheckRunning || !m_reply)
        return;
    QString const text = m_reply->errorString();
    DropReply(false);
    Fail(text);
}

void CServiceUpdateCheck::checkFinished()
{
    if (m_checkState != CheckRunning || !m_reply)
        return;
    ReadReply();
    if (!m_reply)
        return;
    DropReply(false);
    Evaluate(m_body);
}

void CServiceUpdateCheck::ReadReply()
{
    if (!m_reply)
        return;
    m_body += m_reply->read(MaxReplyBytes + 1 - m_body.size());
    if (m_body.size() <= MaxReplyBytes)
        return;
    // An endless or huge reply is not read to its end: what fits in the bound is judged alone.
    m_body.truncate(MaxReplyBytes);
    DropReply(true);
    Evaluate(m_body);
}

void CServiceUpdateCheck::Evaluate(QByteArray const& data)
{
    QString const body = QString::fromUtf8(data).trimmed();
    m_checkState = CheckNoUpdate;
    if (!body.isEmpty() && !body.startsWith("ERR_", Qt::CaseInsensitive)) {
        qsizetype const lineEnd = body.indexOf('\n');
        QStringList const parts = body.left(lineEnd).split(' ', Qt::SkipEmptyParts);
        if (parts.size() == 3) {
            m_checkState = CheckUpdateAvailable;
            m_version = parts[0].left(MaxVersionLength);
            m_buildDate = parts[1];
            m_downUrl = QString(parts[2]).remove('\r');
            m_remark = lineEnd < 0 ? body : body.mid(lineEnd).trimmed();
        }
    }
    emit checkFinal();
}

void CServiceUpdateCheck::Fail(QString const& errorMsg)
{
    m_errorMsg = errorMsg;
    m_checkState = CheckFailed;
    emit checkFinal();
}

void CServiceUpdateCheck::TimedOut()
{
    if (!m_reply)
        return;
    if (m_downFile.isOpen()) {
        StopDownload(tr("The download did not finish within %1 seconds.").arg(m_timeoutMsecs / 1000.0));
        return;
    }
    if (m_checkState != CheckRunning)
        return;
    DropReply(true);
    Fail(tr("The update server did not answer within %1 seconds.").arg(m_timeoutMsecs / 1000.0));
}

// Detaches the current reply so that nothing it still reports reaches the checker; a reply
// still running is stopped.
void CServiceUpdateCheck::DropReply(bool stop)
{
    m_timer->stop();
    QNetworkReply* const reply = m_reply;
    m_reply = nullptr;
    disconnect(reply, nullptr, this, nullptr);
    if (stop)
        reply->abort();
    reply->deleteLater();
}

void CServiceUpdateCheck::download()
{
    if (m_reply)
        return;
    QUrl const url(m_downUrl);
    m_localFileName = QDir::tempPath() + "/" + CleanFileName(url.fileName());
    m_downState = DownNone;
    // The location comes from the server's reply: it may name the web, never a local file.
    if (url.scheme() != "http" && url.scheme() != "https") {
        FailDownload(tr("The download location is not a web address."));
        return;
    }
    if (!OpenDownloadFile())
        return;
    m_reply = m_manager->get(QNetworkRequest(url));
    // The network layer holds no more than one piece: the rest waits in the socket.
    m_reply->setReadBufferSize(DownloadPieceBytes);
    connect(m_reply, &QNetworkReply::downloadProgress, this, &CServiceUpdateCheck::downProgress);
    connect(m_reply, &QNetworkReply::errorOccurred, this, &CServiceUpdateCheck::downError);
    connect(m_reply, &QNetworkReply::finished, this, &CServiceUpdateCheck::downFinished);
    connect(m_reply, &QNetworkReply::readyRead, this, &CServiceUpdateCheck::WriteDownload);
    // One deadline for the whole download: a server that trickles bytes does not extend it.
    m_timer->start(m_timeoutMsecs);
}

void CServiceUpdateCheck::downError(QNetworkReply::NetworkError)
{
    if (!m_reply)
        return;
    StopDownload(m_reply->errorString());
}

void CServiceUpdateCheck::downFinished()
{
    if (!m_reply)
        return;
    WriteDownload();
    if (!m_reply)
        return;
    DropReply(false);
    if (!m_downFile.flush()) {
        QString const text = m_downFile.errorString();
        m_downFile.remove();
        FailDownload(text);
        return;
    }
    m_downFile.close();
    m_downState = DownSaved;
    emit downFinal(false, QString());
}

// Creates the installer's file under the first free numbered name. The file is created new, so
// an existing file, or a link planted in its place, is never written through.
bool CServiceUpdateCheck::OpenDownloadFile()
{
    QString const firstName = m_localFileName;
    for (int number = 1; number <= MaxNameNumber; ++number) {
        QString const name = number == 1 ? firstName : NumberedFileName(firstName, number);
        QFileInfo const info(name);
        if (info.exists() || info.isSymLink())
            continue;
        m_localFileName = name;
        m_downFile.setFileName(name);
        if (m_downFile.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                            QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            return true;
        if (QFileInfo(name).exists() || QFileInfo(name).isSymLink())
            continue;
        FailDownload(m_downFile.errorString());
        return false;
    }
    FailDownload(tr("There is no free name for the download in the temporary folder."));
    return false;
}

// Moves what has arrived to the file; a download that grows past the bound is stopped.
void CServiceUpdateCheck::WriteDownload()
{
    if (!m_reply)
        return;
    qint64 const written = m_downFile.pos();
    QByteArray const data = m_reply->read(qMin(m_reply->bytesAvailable(), m_maxDownloadBytes + 1 - written));
    if (written + data.size() > m_maxDownloadBytes) {
        StopDownload(tr("The download is larger than %1 bytes.").arg(m_maxDownloadBytes));
        return;
    }
    if (m_downFile.write(data) != data.size())
        StopDownload(m_downFile.errorString());
}

// Ends a running download as failed: the reply is stopped and the partial file removed.
void CServiceUpdateCheck::StopDownload(QString const& errorMsg)
{
    DropReply(true);
    m_downFile.remove();
    FailDownload(errorMsg);
}

void CServiceUpdateCheck::FailDownload(QString const& errorMsg)
{
    m_downState = DownFailed;
    emit downFinal(true, errorMsg);
}

QString CServiceUpdateCheck::NumberedFileName(QString const& firstName, int number)
{
    QFileInfo const info(firstName);
    return info.path() + "/" + info.baseName() + "(" + QString::number(number) + ")."
        + info.suffix();
}

// The name part of a location chosen by the server: no folder separators, and no name that
// means this folder or the one above.
QString CServiceUpdateCheck::CleanFileName(QString name)
{
    name.remove('/');
    name.remove('\\');
    name.remove(QChar(0));
    if (name.count('.') == name.size())
        return "download";
    return name;
}

bool CServiceUpdateCheck::run()
{
    if (m_downState != DownSaved)
        return false;
    if (!CServiceCodeSignature::IsTrusted(m_localFileName))
        return false;
    return QProcess::startDetached(m_localFileName, QStringList());
}

void CServiceUpdateCheck::abort()
{
    if (m_reply)
        m_reply->abort();
}
