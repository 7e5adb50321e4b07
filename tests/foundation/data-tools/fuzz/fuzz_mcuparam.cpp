// An MCU chip description as the parameter dialog reads it (parameter keys NAME:BITS:DEFAULT per
// area, enable values, unlock entries, maximum, minimum and compare rules, the protection name), the
// area image packed from its records and decoded back, and a parameter image read from the chip.
//
// Input: the description text, then "\n@@\n", then the bytes of an area image as the chip returns it.
#include "controllers/mcu/mcuparampacker.h"
#include "fuzz_common.h"
#include "windows/mcu/paramkeys.h"
#include "windows/mcu/paramrules.h"

#include <QSettings>

namespace {

// Packs the records, decodes the image into a copy and compares each field, cut to its bit width.
// Pack and Decode must therefore agree on the position of every field.
void CheckRoundTrip(const QList<ParameterInfo>& records)
{
    const int bits = McuParamArea::TotalBits(records);
    fuzzsupport::Require(bits >= 0);
    const QByteArray image = McuParamArea::Pack(records, bits);
    fuzzsupport::Require(image.size() == McuParamArea::ImageSize(bits));
    QList<ParameterInfo> back = records;
    for (ParameterInfo& r : back) {
        // Inverts all bits, so a field that Decode leaves unwritten cannot pass as decoded.
        r.value = ~r.value;
    }
    const int decoded = McuParamArea::Decode(image, back, true);
    fuzzsupport::Require(decoded == records.size());
    for (int i = 0; i < records.size(); ++i) {
        const int width = records[i].bitWidth;
        // Shifting a 32-bit value by 32 is undefined, so full width has its own case. Width 3
        // gives mask 7, and a value of 13 must come back as 5.
        const uint32_t mask = width >= 32 ? 0xFFFFFFFFu : ((1u << width) - 1u);
        fuzzsupport::Require(back[i].value == (records[i].value & mask));
        fuzzsupport::Require(back[i].readValue == back[i].value);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::Init();
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<int>(size));
    // The first separator counts. Without one the whole input is the description and the chip
    // image is empty.
    const int cut = input.indexOf("\n@@\n");
    const QByteArray text = cut < 0 ? input : input.left(cut);
    const QByteArray chipImage = cut < 0 ? QByteArray() : input.mid(cut + 4);
    const QString path = fuzzsupport::WriteInput(reinterpret_cast<const uint8_t*>(text.constData()),
                                                 static_cast<size_t>(text.size()), QStringLiteral("chip.ini"));
    QSettings description(path, QSettings::IniFormat);

    // The empty prefix stands for the plain "parameter" group, which is tried even if the
    // description lacks it.
    QStringList areas = {QString()};
    for (const QString& group : description.childGroups()) {
        // The suffix has 9 characters, so "userparameter" gives the area "user". The length test
        // skips the bare group, which is already in the list.
        if (group.endsWith(QLatin1String("parameter")) && group.size() > 9) {
            areas.append(group.left(group.size() - 9));
        }
    }
    for (const QString& area : areas) {
        QList<ParameterInfo> records = McuParamKeys::RecordsOfGroup(description, area + QStringLiteral("parameter"));
        for (const ParameterInfo& r : records) {
            fuzzsupport::Require(r.bitWidth >= 0 && r.bitWidth <= McuParamKeys::kMaxBitWidth);
        }
        const QString enableGroup = area + QStringLiteral("parameterEnableValue");
        const QStringList enableKeys = McuParamKeys::SortedChildKeys(description, enableGroup);
        for (ParameterInfo& r : records) {
            // Records without a key in the enable group keep the value they came with.
            if (enableKeys.contains(r.name)) {
                r.enableValue = McuParamKeys::HexSigned(
                    McuParamKeys::ReadText(description, enableGroup + QLatin1Char('/') + r.name));
            }
        }
        CheckRoundTrip(records);
        // The results of the rule checks are dropped; these calls only have to survive any
        // description.
        McuParamRules::CheckMaximum(description, area, records);
        McuParamRules::CheckMinimum(description, area, records);
        McuParamRules::CheckCompare(description, area, records);
        McuParamRules::IsAreaLocked(records);
        McuParamRules::ChangesConnectionAccess(records, QStringLiteral("swd"));

        const QStringList protection =
            McuParamKeys::ReadText(description, area + QStringLiteral("parameterInfo/flashProtectionName"))
                .split(QLatin1Char('-'));
        // Splitting an empty text still gives one empty part, so a missing entry ends here before
        // the second part is read.
        if (protection.size() >= 2) {
            ParameterInfo p;
            p.name = protection.at(0);
            p.enableValue = McuParamKeys::HexSigned(protection.at(1));
            McuParamRules::CheckProtectionState(p);
            McuParamRules::LiftsProtection(p);
        }
        // What the chip returned for the area.
        QList<ParameterInfo> read = records;
        // The chip image has any length, so fewer records than the area defines may be decoded,
        // but never more.
        const int decoded = McuParamArea::Decode(chipImage, read, true);
        fuzzsupport::Require(decoded >= 0 && decoded <= records.size());
    }
    // Goes through all keys, including those outside the parameter groups, so the title and text
    // helpers also meet names of any form.
    for (const QString& key : McuParamKeys::SortedAllKeys(description)) {
        McuParamKeys::DisplayText(McuParamKeys::RowTitle(key));
        McuParamKeys::AfterFirstDash(key);
        McuParamKeys::DisplayText(McuParamKeys::ReadText(description, key));
    }
    return 0;
}
