#include "OxTcpTables.h"

#include <QByteArray>
#include <QFile>
#include <QHash>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace {

// A line longer than this is no line of the tables.
constexpr size_t kLongestLine = 1024;
constexpr size_t kPiece = 256 * 1024;

// Closes the descriptor when it goes.
struct Descriptor
{
    int iFd;
    ~Descriptor()
    {
        if (iFd >= 0)
            ::close(iFd);
    }
};

void AppendWord(QByteArray& rText, const quint8* pBytes)
{
    // The kernel prints each 32-bit word of an address as the number it is
    // in memory.
    quint32 uiWord = 0;
    std::memcpy(&uiWord, pBytes, 4);
    rText += QByteArray::number(uiWord, 16).rightJustified(8, '0').toUpper();
}

QByteArray Port(quint16 uiPort)
{
    return ':' + QByteArray::number(uiPort, 16).rightJustified(4, '0').toUpper();
}

// An end of a socket as the tables write it: the address in hexadecimal,
// ":", the port in hexadecimal.
QByteArray EndV4(quint32 uiAddress, quint16 uiPort)
{
    const quint8 bytes[4] = {quint8(uiAddress >> 24), quint8(uiAddress >> 16), quint8(uiAddress >> 8),
                             quint8(uiAddress)};
    QByteArray text;
    AppendWord(text, bytes);
    return text + Port(uiPort);
}

// The same in IPv6 form, an IPv4 address mapped.
QByteArray EndV6(const QHostAddress& rAddress, quint16 uiPort)
{
    bool bV4 = false;
    const quint32 uiV4 = rAddress.toIPv4Address(&bV4);
    Q_IPV6ADDR bytes = rAddress.toIPv6Address();
    if (bV4) {
        bytes = Q_IPV6ADDR{};
        bytes[10] = 0xff;
        bytes[11] = 0xff;
        bytes[12] = quint8(uiV4 >> 24);
        bytes[13] = quint8(uiV4 >> 16);
        bytes[14] = quint8(uiV4 >> 8);
        bytes[15] = quint8(uiV4);
    }
    QByteArray text;
    for (int i = 0; i < 16; i += 4)
        AppendWord(text, bytes.c + i);
    return text + Port(uiPort);
}

// The fields of a line, separated by blanks: the position and length of
// field n (0 the slot number) or false when the line has fewer.
bool Field(const char* pLine, size_t uiLength, int n, const char** ppField, size_t* pLength)
{
    size_t i = 0;
    for (int k = 0;; ++k) {
        while (i < uiLength && pLine[i] == ' ')
            ++i;
        const size_t uiStart = i;
        while (i < uiLength && pLine[i] != ' ')
            ++i;
        if (i == uiStart)
            return false;
        if (k == n) {
            *ppField = pLine + uiStart;
            *pLength = i - uiStart;
            return true;
        }
    }
}

// A decimal number of at most 32 bits; -1 when the field is anything else.
qint64 Decimal(const char* pField, size_t uiLength)
{
    if (uiLength == 0 || uiLength > 10)
        return -1;
    qint64 iValue = 0;
    for (size_t i = 0; i < uiLength; ++i) {
        if (pField[i] < '0' || pField[i] > '9')
            return -1;
        iValue = iValue * 10 + (pField[i] - '0');
    }
    return iValue <= qint64(0xFFFFFFFFu) ? iValue : -1;
}

// Whether the field is a decimal number other than 0 (an inode).
bool IsNonZero(const char* pField, size_t uiLength)
{
    if (uiLength == 0 || uiLength > 20)
        return false;
    bool bNonZero = false;
    for (size_t i = 0; i < uiLength; ++i) {
        if (pField[i] < '0' || pField[i] > '9')
            return false;
        bNonZero = bNonZero || pField[i] != '0';
    }
    return bNonZero;
}

// The sockets asked for, by their two ends as one table writes them (own
// end, a blank, far end), with their places in the answer.
using Wanted = QHash<QByteArray, QList<size_t>>;

// What one line says of the sockets wanted: the owner of the one it names
// into rOwners (-1 for one without an owner), which is wanted no more.
void ReadLine(const char* pLine, size_t uiLength, Wanted& rWanted, std::vector<qint64>& rOwners)
{
    const char* pOwn = nullptr;
    const char* pFar = nullptr;
    size_t uiOwn = 0;
    size_t uiFar = 0;
    if (!Field(pLine, uiLength, 1, &pOwn, &uiOwn) || !Field(pLine, uiLength, 2, &pFar, &uiFar)
        || pFar != pOwn + uiOwn + 1)
        return;
    const auto it = rWanted.find(QByteArray::fromRawData(pOwn, qsizetype(uiOwn + 1 + uiFar)));
    if (it == rWanted.end())
        return;
    // Fields 7 and 9: the user and the inode; a socket without an inode
    // belongs to no process any more.
    const char* pField = nullptr;
    size_t uiField = 0;
    qint64 iOwner = -1;
    if (Field(pLine, uiLength, 9, &pField, &uiField) && IsNonZero(pField, uiField)
        && Field(pLine, uiLength, 7, &pField, &uiField))
        iOwner = Decimal(pField, uiField);
    for (const size_t uiAt : std::as_const(*it))
        rOwners[uiAt] = iOwner;
    rWanted.erase(it);
}

// Reads one table, a piece at a time, until every socket wanted is found.
void ReadTable(const QString& rFile, Wanted& rWanted, std::vector<qint64>& rOwners)
{
    const Descriptor file{::open(QFile::encodeName(rFile).constData(), O_RDONLY | O_CLOEXEC)};
    if (file.iFd < 0)
        return;
    std::vector<char> buffer(kPiece + kLongestLine);
    size_t uiKept = 0;
    bool bSkipping = false;
    while (!rWanted.isEmpty()) {
        ssize_t iRead = 0;
        do {
            iRead = ::read(file.iFd, buffer.data() + uiKept, kPiece);
        } while (iRead < 0 && errno == EINTR);
        if (iRead <= 0)
            return;
        const size_t uiEnd = uiKept + size_t(iRead);
        size_t uiLine = 0;
        for (;;) {
            const char* pStart = buffer.data() + uiLine;
            const auto* pNewline = static_cast<const char*>(std::memchr(pStart, '\n', uiEnd - uiLine));
            if (!pNewline)
                break;
            const size_t uiLength = size_t(pNewline - pStart);
            if (!bSkipping && uiLength <= kLongestLine)
                ReadLine(pStart, uiLength, rWanted, rOwners);
            bSkipping = false;
            uiLine += uiLength + 1;
        }
        // The start of a line that goes on in the next piece; one that is
        // too long already is skipped to its end.
        uiKept = uiEnd - uiLine;
        if (uiKept > kLongestLine) {
            bSkipping = true;
            uiKept = 0;
        } else {
            std::memmove(buffer.data(), buffer.data() + uiLine, uiKept);
        }
    }
}

} // namespace

OxTcpTables::OxTcpTables(const QString& rDir) : Dir(rDir)
{
}

bool OxTcpTables::IsReadable() const
{
    const Descriptor v4{::open(QFile::encodeName(Dir + QStringLiteral("/tcp")).constData(), O_RDONLY | O_CLOEXEC)};
    const Descriptor v6{::open(QFile::encodeName(Dir + QStringLiteral("/tcp6")).constData(), O_RDONLY | O_CLOEXEC)};
    char c = 0;
    return v4.iFd >= 0 && v6.iFd >= 0 && ::read(v4.iFd, &c, 1) == 1 && ::read(v6.iFd, &c, 1) == 1;
}

std::vector<qint64> OxTcpTables::OwnersOf(const std::vector<Socket>& rSockets) const
{
    std::vector<qint64> owners(rSockets.size(), -1);
    // An IPv4 socket is in the first table; an IPv6 one, or one of both
    // families that reached an IPv4 address, in the second.
    Wanted v4;
    Wanted v6;
    for (size_t i = 0; i < rSockets.size(); ++i) {
        const Socket& rSocket = rSockets[i];
        bool bOwnV4 = false;
        bool bFarV4 = false;
        const quint32 uiOwn = rSocket.Own.toIPv4Address(&bOwnV4);
        const quint32 uiFar = rSocket.Far.toIPv4Address(&bFarV4);
        if (bOwnV4 && bFarV4)
            v4[EndV4(uiOwn, rSocket.uiOwnPort) + ' ' + EndV4(uiFar, rSocket.uiFarPort)].append(i);
        v6[EndV6(rSocket.Own, rSocket.uiOwnPort) + ' ' + EndV6(rSocket.Far, rSocket.uiFarPort)].append(i);
    }
    if (!v4.isEmpty())
        ReadTable(Dir + QStringLiteral("/tcp"), v4, owners);
    // What the first table named is not looked for in the second.
    for (auto it = v6.begin(); it != v6.end();) {
        bool bFound = true;
        for (const size_t uiAt : *it)
            bFound = bFound && owners[uiAt] >= 0;
        it = bFound ? v6.erase(it) : std::next(it);
    }
    if (!v6.isEmpty())
        ReadTable(Dir + QStringLiteral("/tcp6"), v6, owners);
    return owners;
}

qint64 OxTcpTables::OwnerOf(const QHostAddress& rOwn, quint16 uiOwnPort, const QHostAddress& rFar,
                            quint16 uiFarPort) const
{
    return OwnersOf({Socket{rOwn, uiOwnPort, rFar, uiFarPort}}).front();
}
