/*
 * Judges an MCU burn list against the model's protect areas and its burn window, and words the
 * refusal. Each check returns an empty string when it has nothing to report. ProtectAreaProblem
 * takes its ranges from FlashWorkOf, so the erase counts too, while BurnWindowProblem takes the
 * written bytes from SentRangeOf. Both stop at the first offending image, whereas
 * InsideProtectAreaProblem reports only when every listed image lies inside the area.
 */
#include "controllers/mcu/mcuprotect.h"

#include "controllers/mcu/mcuaddress.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace mcu {

namespace {

QString Text(const char* source)
{
    // The lookup uses the context "BurnCtrlMcu", so translations must be filed under that name;
    // without one, Qt returns the source text.
    return QCoreApplication::translate("BurnCtrlMcu", source);
}

QString Address(quint64 value)
{
    return QStringLiteral("0x") + QString::number(value, 16);
}

// [start, end) as its first and last byte.
QString Span(quint64 start, quint64 end)
{
    // `end` must be above 0, or the subtraction wraps to a huge address.
    return Address(start) + QLatin1Char('-') + Address(end - 1);
}

QString NameOf(const BinFileInfo& image)
{
    return image.fileName.isEmpty() ? QFileInfo(image.filePath).fileName() : image.fileName;
}

QString AreaName(int index)
{
    return index == 0 ? Text("first") : Text("second");
}

}  // namespace

QString ProtectAreaProblem(const QVector<BinFileInfo>& images, const SendSettings& settings,
                           const QList<AddrRange>& areas)
{
    if (areas.isEmpty()) {
        return QString();
    }
    // PlanImageSend picks a loader chip's download by this flag, so it is taken from the list
    // being checked, whatever the caller's settings say.
    SendSettings s = settings;
    s.listHasLoader = ListHasLoader(images);
    for (const BinFileInfo& image : images) {
        uint32_t address = 0;
        const ImageFlashWork work = FlashWorkOf(image, s);
        if (!ParseNumberText(image.burnAddr, address) || !work.toFlash || work.size == 0) {
            continue;  // an address that is no number is refused by the burn itself
        }
        // What the board touches for the image: its erase, which holds every byte it writes.
        const quint64 start = qMin(work.address, work.eraseStart);
        // Over the boot ROM with an erase unit of 0x1000, an image of 0x100 bytes at 0x8000 gives
        // 0x8000 to 0x9000. An area starting at 0x8800 is then hit, though the image's own bytes
        // end at 0x8100.
        const quint64 end = qMax(work.address + work.size, work.eraseEnd);
        for (int i = 0; i < areas.size(); ++i) {
            const AddrRange& area = areas.at(i);
            // Both ranges exclude their end, so an image that stops exactly where an area starts
            // does not touch it. An area whose end is not above its start counts as unset.
            if (area.end <= area.start || end <= area.start || start >= area.end) {
                continue;
            }
            const QString why = work.eraseWhy.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(work.eraseWhy);
            // One arg call fills all the places together, so a file name containing "%2" is not
            // taken for a placeholder.
            return Text("%1 would have the board erase %2%3, which reaches into the %4 protect area %5. Nothing was "
                        "burnt: move the image or change the protect areas.")
                .arg(NameOf(image), Span(start, end), why, AreaName(i), Span(area.start, area.end));
        }
    }
    return QString();
}

QString BurnWindowProblem(const QVector<BinFileInfo>& images, const SendSettings& settings, uint32_t mainStart,
                          qint64 limit)
{
    SendSettings s = settings;
    s.listHasLoader = ListHasLoader(images);
    for (const BinFileInfo& image : images) {
        uint32_t address = 0;
        quint64 length = 0;
        if (SentRangeOf(image, s, address, length) && length > 0 &&
            !InBurnWindow(address, static_cast<qint64>(length), mainStart, limit)) {
            return OutsideBurnWindowText(NameOf(image), address, length, s.sram, mainStart, limit);
        }
    }
    return QString();
}

QString OutsideBurnWindowText(const QString& name, uint32_t address, quint64 length, const SramAddrInfo& sram,
                              uint32_t mainStart, qint64 limit)
{
    // An empty image is shown as one byte at its address, because Span needs an end above the
    // start.
    const QString written = Span(address, static_cast<quint64>(address) + qMax<quint64>(length, 1));
    const QString bounds = QString::number(mainStart, 16);
    const QString end = QString::number(limit, 16);
    // The SRAM's end address is its last byte, hence the + 1 for Span, made in 64 bits so that
    // 0xFFFFFFFF does not wrap.
    if (InSram(address, sram)) {
        return Text("%1 would be written at %2, in the model's SRAM %3, which a burn does not write: the burn address "
                    "must not be less than 0x%4, and the maximum burn address must not exceed 0x%5. Nothing was "
                    "burnt.")
            .arg(name, written, Span(sram.startAddress, static_cast<quint64>(sram.endAddress) + 1), bounds, end);
    }
    return Text("%1 would be written at %2: the burn address must not be less than 0x%3, and the maximum burn "
                "address must not exceed 0x%4. Nothing was burnt.")
        .arg(name, written, bounds, end);
}

QString InsideProtectAreaProblem(const QList<BinFileInfo>& sources, const AddrRange& area)
{
    if (sources.isEmpty() || area.end <= area.start) {
        return QString();
    }
    QStringList names;
    for (const BinFileInfo& image : sources) {
        uint32_t address = 0;
        uint32_t size = 0;
        // One image that reaches outside, is empty or has unreadable numbers ends the check, since
        // the message speaks for the whole list. For an area 0x1000 to 0x2000, 0x800 bytes at
        // 0x1800 still lie inside; one byte more does not.
        if (!ParseNumberText(image.burnAddr, address) || !ParseNumberText(image.fileSize, size) || size == 0 ||
            address < area.start || static_cast<qint64>(address) + size > area.end) {
            return QString();
        }
        names.append(NameOf(image));
    }
    return Text("No valid flash file. %1 lies entirely inside the first protect area %2, which a burn leaves as it "
                "is: nothing of it would be written.")
        .arg(names.join(QStringLiteral(", ")), Span(area.start, area.end));
}

}  // namespace mcu
