#pragma once
// Reading the simulated SLE board's journal as an oracle of the upgrade it took: which pieces came
// twice although the board had not asked again since the first, how many reports the requests need
// when each requested byte is sent once, and how long the transfer took by the board's clock.
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <string>

namespace sletest {

QList<QJsonObject> ReadJournal(const QString& path);
// Events of one kind, in order.
QList<QJsonObject> EventsOf(const QList<QJsonObject>& journal, const QString& event);

// Pieces that reached the board a second time with no request for them since the first copy came:
// a copy queued again while the first still waited. One text per such piece.
QStringList PiecesSentTwiceWhileQueued(const QList<QJsonObject>& journal);
// Reports of the data commands that send each byte of each block request (ranges clipped to the
// image) once, in pieces of `packetSize`; requests the board sent again for missing parts count not.
qint64 ReportsSendingEachRequestedByteOnce(const QList<QJsonObject>& journal, int packetSize);
// From the board's first block request to its last image complete, in ms.
qint64 TransferMs(const QList<QJsonObject>& journal);
// Values that never fall, each from the one before.
bool NeverFalls(const QList<double>& values);
// The values as text, for a failure message.
std::string Listed(const QList<double>& values);

}  // namespace sletest
