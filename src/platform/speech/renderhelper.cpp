#include "renderhelper.h"

#include "wavfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace sonavell {

namespace {

const QString HelperName = QStringLiteral("sonavell-render");

bool isProgram(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

// The helper's reason for ending, from its wait status.
QString endReason(const QString &program, int status)
{
    if (WIFSIGNALED(status))
        return QStringLiteral("The narration's renderer %1 crashed (signal %2)")
            .arg(program)
            .arg(WTERMSIG(status));
    return QStringLiteral("The narration's renderer %1 ended before it answered (exit code %2)")
        .arg(program)
        .arg(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
}

int reap(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

bool sendAll(int socket, const QByteArray &data)
{
    qsizetype sent = 0;
    while (sent < data.size()) {
        // MSG_NOSIGNAL: a helper that has died is a failure here, not a SIGPIPE for the program.
        const ssize_t n =
            ::send(socket, data.constData() + sent, size_t(data.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

// Exactly that many bytes; fewer when the helper has gone.
QByteArray receive(int socket, qsizetype count)
{
    QByteArray data(count, Qt::Uninitialized);
    qsizetype got = 0;
    while (got < count) {
        const ssize_t n = ::read(socket, data.data() + got, size_t(count - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    data.truncate(got);
    return data;
}

QByteArray field(const QByteArray &data)
{
    return QByteArray::number(data.size()) + '\n' + data;
}

// The helper's answer: its reason when it failed, empty when it succeeded; nothing when it went
// away without one.
std::optional<QString> answer(int socket)
{
    QByteArray head;
    for (;;) {
        const QByteArray c = receive(socket, 1);
        if (c.isEmpty())
            return std::nullopt;
        if (c == "\n")
            break;
        head += c;
    }
    const QList<QByteArray> parts = head.split(' ');
    bool ok = false;
    const qsizetype size = parts.size() == 2 ? parts[1].toLongLong(&ok) : -1;
    if (!ok || size < 0 || (parts[0] != "0" && parts[0] != "1"))
        return std::nullopt;
    const QByteArray reason = receive(socket, size);
    if (reason.size() != size)
        return std::nullopt;
    if (parts[0] == "0")
        return QString();
    return reason.isEmpty() ? QStringLiteral("The narration could not be rendered")
                            : QString::fromUtf8(reason);
}

// Starts the helper with a socket as its standard input and output; its standard error goes
// nowhere, since its reasons come with its answers.
std::optional<std::pair<pid_t, int>> spawn(const QString &program)
{
    int sockets[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, sockets[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, sockets[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const QByteArray path = QFile::encodeName(program);
    char *argv[] = {const_cast<char *>(path.constData()), nullptr};
    pid_t pid = -1;
    const int error = posix_spawn(&pid, path.constData(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(sockets[1]);
    if (error != 0) {
        ::close(sockets[0]);
        return std::nullopt;
    }
    return std::make_pair(pid, sockets[0]);
}

} // namespace

QString FindRenderHelper(const QString &programDir)
{
    const QDir dir(programDir);
    for (const QString &candidate :
         {dir.filePath(HelperName),
          dir.filePath(QStringLiteral("../libexec/sonavell/") + HelperName)}) {
        if (isProgram(candidate))
            return QDir::cleanPath(QFileInfo(candidate).absoluteFilePath());
    }
    return {};
}

HelperWavRenderer::HelperWavRenderer(Speech &speech, std::function<QString()> locate)
    : m_speech(speech), m_locate(std::move(locate))
{
}

HelperWavRenderer::~HelperWavRenderer()
{
    endIdle();
}

void HelperWavRenderer::endIdle()
{
    std::vector<Helper> idle;
    {
        std::lock_guard lock(m_mutex);
        idle.swap(m_idle);
    }
    // The end of its input ends a helper.
    for (const Helper &helper : idle) {
        ::close(helper.socket);
        reap(helper.pid);
    }
}

std::optional<HelperWavRenderer::Helper> HelperWavRenderer::takeIdle(const QString &program)
{
    std::lock_guard lock(m_mutex);
    for (auto it = m_idle.begin(); it != m_idle.end(); ++it) {
        if (it->program == program) {
            const Helper helper = *it;
            m_idle.erase(it);
            return helper;
        }
    }
    return std::nullopt;
}

void HelperWavRenderer::giveBack(const Helper &helper)
{
    std::lock_guard lock(m_mutex);
    m_idle.push_back(helper);
}

Status HelperWavRenderer::SpeakTextToFile(const QString &wavPath, const QString &text,
                                          const QString &voiceName)
{
    // The voice, the pace and the loudness are chosen here, from this program's settings: the
    // helper reads none.
    const Result<QString> voiceId = m_speech.fileVoiceId(voiceName);
    const SpeechStyle style = m_speech.configuredStyle();
    if (!voiceId)
        return Status::failure(voiceId.error());
    const QString program = m_locate();
    if (program.isEmpty() || !isProgram(program))
        return m_speech.SpeakTextToFile(wavPath, text, voiceName);

    // Absolute, as the helper may run in another folder.
    const QString path = QFileInfo(wavPath).absoluteFilePath();
    const QByteArray job = field(voiceId->toUtf8()) + field(QByteArray::number(style.rate)) +
                           field(QByteArray::number(style.volume)) +
                           field(QFile::encodeName(path)) + field(text.toUtf8());
    // A kept helper may have ended meanwhile: then one new one is tried.
    std::optional<Helper> helper = takeIdle(program);
    const bool kept = helper.has_value();
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!helper) {
            const auto started = spawn(program);
            if (!started)
                return m_speech.SpeakTextToFile(wavPath, text, voiceName);
            helper = Helper{program, started->first, started->second};
        }
        const bool sent = sendAll(helper->socket, job);
        const std::optional<QString> reason = sent ? answer(helper->socket) : std::nullopt;
        if (reason) {
            giveBack(*helper);
            if (reason->isEmpty())
                return Status::success();
            return Status::failure(*reason);
        }
        ::close(helper->socket);
        const int status = reap(helper->pid);
        helper.reset();
        if (sent || !kept || attempt > 0) {
            // It died at work: what it was writing is no file.
            QFile::remove(WavFileSink::PartialPath(path));
            return Status::failure(endReason(program, status));
        }
    }
    return Status::failure(
        QStringLiteral("The narration's renderer %1 could not be used").arg(program));
}

} // namespace sonavell
