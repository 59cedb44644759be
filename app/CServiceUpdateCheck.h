#pragma once

#include <QByteArray>
#include <QFile>
#include <QNetworkReply>
#include <QObject>
#include <QString>

class CDataApp;
class QNetworkAccessManager;
class QTimer;

// Asks the maker's update endpoint whether a newer version exists (one request at a time) and
// can fetch and start an announced installer. Create one per check; every signal arrives on the
// GUI thread.
class CServiceUpdateCheck : public QObject
{
    Q_OBJECT

public:
    enum CheckState {
        CheckRunning = 0,
        CheckUpdateAvailable = 1,
        CheckFailed = 2,
        CheckNoUpdate = 3
    };
    enum DownState {
        DownNone = 0,
        DownFailed = 1,
        DownSaved = 2
    };

    // A check or download that has not finished after this long fails.
    static constexpr int DefaultTimeoutMsecs = 30000;
    // The check's reply is read up to this many bytes; anything beyond is dropped unread.
    static constexpr int MaxReplyBytes = 16 * 1024;
    // The announced version is cut to this many characters before anyone shows it.
    static constexpr int MaxVersionLength = 64;
    // A download larger than this fails; it goes to the file piece by piece as it arrives.
    static constexpr qint64 DefaultMaxDownloadBytes = 256 * 1024 * 1024;
    static constexpr int DownloadPieceBytes = 64 * 1024;

    explicit CServiceUpdateCheck(CDataApp* app);
    ~CServiceUpdateCheck() override;

    CDataApp* app() const { return m_app; }
    int const& checkState() const { return m_checkState; }
    int const& downState() const { return m_downState; }
    QString const& version() const { return m_version; }
    QString const& buildDate() const { return m_buildDate; }
    QString const& downUrl() const { return m_downUrl; }
    QString const& localFileName() const { return m_localFileName; }
    QString const& remark() const { return m_remark; }
    QString const& errorMsg() const { return m_errorMsg; }

    void check();
    QString getUrl() const;
    QString getPlatform() const;
    // The token for a value of the platform's version number.
    static QString PlatformToken(int macintoshVersion);

    void download();
    bool run();
    void abort();

    void setTimeout(int msecs) { m_timeoutMsecs = msecs; }
    void setMaxDownloadBytes(qint64 bytes) { m_maxDownloadBytes = bytes; }

signals:
    void checkProgress(qint64 bytesReceived, qint64 bytesTotal);
    void checkFinal();
    void downProgress(qint64 bytesReceived, qint64 bytesTotal);
    void downFinal(bool hasError, QString errorMsg);

private slots:
    void checkError(QNetworkReply::NetworkError code);
    void checkFinished();
    void downError(QNetworkReply::NetworkError code);
    void downFinished();

private:
    void ReadReply();
    void Evaluate(QByteArray const& data);
    void Fail(QString const& errorMsg);
    void TimedOut();
    void DropReply(bool stop);
    bool OpenDownloadFile();
    void WriteDownload();
    void StopDownload(QString const& errorMsg);
    void FailDownload(QString const& errorMsg);
    static QString CleanFileName(QString name);
    static QString NumberedFileName(QString const& firstName, int number);

    CDataApp* m_app;
    int m_checkState;
    int m_downState;
    QString m_version;
    QString m_buildDate;
    QString m_downUrl;
    QString m_localFileName;
    QString m_remark;
    QString m_errorMsg;
    QNetworkReply* m_reply;
    QNetworkAccessManager* m_manager;
    QTimer* m_timer;
    QByteArray m_body;
    QFile m_downFile;    // open while a download runs
    int m_timeoutMsecs;
    qint64 m_maxDownloadBytes;
};
