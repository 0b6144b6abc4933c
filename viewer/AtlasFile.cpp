#include "viewer/AtlasFile.h"

#include "content/RussianPlural.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace tevrolan {

namespace {

QString resolved(const QString &path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

class Descriptor final
{
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    Q_DISABLE_COPY_MOVE(Descriptor)
    int fd() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

QString AtlasFile::reason() const
{
    auto megabytes = [](qint64 bytes) {
        const qint64 mib = (bytes + 1024 * 1024 - 1) / (1024 * 1024);
        return countedNoun(mib, u"мегабайт"_s, u"мегабайта"_s, u"мегабайт"_s);
    };
    switch (problem) {
    case None:
        return {};
    case Missing:
        return u"Такого файла нет."_s;
    case Folder:
        return u"Это папка, а не файл."_s;
    case NotRegular:
        return u"Это не обычный файл, а устройство или канал: из него не читаем."_s;
    case Unreadable:
        return u"Нет прав на чтение файла."_s;
    case TooLarge:
        return u"Файл слишком велик: %1, а предел — %2."_s.arg(megabytes(size), megabytes(limit));
    case Outside:
        return u"Файл лежит вне папки атласа."_s;
    }
    return {};
}

bool liesInside(const QString &path, const QString &folder)
{
    const QString root = resolved(folder);
    const QString where = resolved(path);
    return where == root || where.startsWith(root.endsWith(u'/') ? root : root + u'/');
}

AtlasFile readAtlasFile(const QString &path, qint64 maxBytes, const QString &folder)
{
    AtlasFile file;
    file.limit = maxBytes;
    if (!folder.isEmpty() && !liesInside(path, folder)) {
        file.problem = AtlasFile::Outside;
        return file;
    }
    // Without O_NONBLOCK, open() of a FIFO waits for a writer that never comes;
    // the kind of file is then asked of what was opened, not of the name.
    const Descriptor fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.fd() < 0) {
        file.problem = errno == ENOENT || errno == ENOTDIR || errno == ELOOP ? AtlasFile::Missing
                       : errno == EISDIR                                     ? AtlasFile::Folder
                                                                             : AtlasFile::Unreadable;
        return file;
    }
    struct stat status
    {
    };
    if (::fstat(fd.fd(), &status) != 0) {
        file.problem = AtlasFile::Unreadable;
        return file;
    }
    if (S_ISDIR(status.st_mode)) {
        file.problem = AtlasFile::Folder;
        return file;
    }
    if (!S_ISREG(status.st_mode)) {
        file.problem = AtlasFile::NotRegular;
        return file;
    }
    file.size = qint64(status.st_size);
    if (file.size > maxBytes) {
        file.problem = AtlasFile::TooLarge;
        return file;
    }
    // A file that grows while it is read is read no further than the limit.
    file.bytes.resize(qsizetype(file.size));
    qint64 done = 0;
    while (done < file.size) {
        const ssize_t got = ::read(fd.fd(), file.bytes.data() + done, std::size_t(file.size - done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            file.problem = AtlasFile::Unreadable;
            file.bytes.clear();
            return file;
        }
        if (got == 0) {
            break;
        }
        done += got;
    }
    file.bytes.truncate(qsizetype(done));
    return file;
}

} // namespace tevrolan
