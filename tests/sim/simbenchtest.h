#pragma once
// A test on a bench installed from its text: the bench's folder, the images and side files a burn
// library board takes, and the events of the boards' journals.
#include "common/test_support.h"
#include "sim/simbench.h"
#include "sim/simservices.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

class SimBenchTest : public testing::Test {
protected:
    void TearDown() override { platform::sim::RemoveSimulatedServices(); }

    void Install(const QByteArray& text)
    {
        const QString path = dir.filePath(QStringLiteral("bench.ini"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
        f.close();
        platform::sim::Bench bench;
        QString error;
        ASSERT_TRUE(platform::sim::LoadBench(path, bench, error)) << error.toStdString();
        ASSERT_TRUE(platform::sim::InstallSimulatedServices(bench, error)) << error.toStdString();
    }

    QString Write(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        return path;
    }
    // An image and its side file (hashed here with Qt; the board checks with OpenSSL).
    QByteArray ImageSpec(const QString& name, const QByteArray& bytes)
    {
        const QString image = Write(name, bytes);
        const QString side =
            Write(name + QStringLiteral(".sha"), QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
        return (image + QLatin1Char('|') + side).toUtf8();
    }
    QByteArray LoaderSpec() { return ImageSpec(QStringLiteral("loader.bin"), QByteArray(3000, 'L')) + "|||"; }

    QByteArray File(const QString& name) const { return testsupport::ReadAll(dir.filePath(name)); }
    // The journal's events named `event`, in order.
    QList<QJsonObject> Journal(const QString& name, const QString& event) const
    {
        QList<QJsonObject> lines;
        for (const QByteArray& line : File(name).split('\n')) {
            const QJsonObject object = QJsonDocument::fromJson(line).object();
            if (!line.isEmpty() && object.value(QStringLiteral("event")).toString() == event) {
                lines.append(object);
            }
        }
        return lines;
    }

    QTemporaryDir dir;
};
