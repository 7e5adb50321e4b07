#pragma once
// The board's NOR flash: erasing sets bytes to 0xFF, programming can only clear bits (the new
// value is the old one AND the data), as on the real part, so a missing erase shows in a dump.
// Optionally mirrored to a file that tests read after a burn.
#include <QByteArray>
#include <QString>
#include <cstdint>

namespace boardsim {

class FlashMemory {
public:
    static constexpr qint64 kMinFlashSize = 4096;
    static constexpr qint64 kMaxFlashSize = 512LL * 1024 * 1024;

    FlashMemory(uint32_t base, qint64 size);

    uint32_t base() const { return base_; }
    qint64 size() const { return data_.size(); }
    const QByteArray& data() const { return data_; }

    // True when [address, address + length) lies inside the flash.
    bool Contains(uint32_t address, qint64 length) const;
    qint64 OffsetOf(uint32_t address) const { return static_cast<qint64>(address) - base_; }

    void EraseAll();
    // Erases [offset, offset + length), clipped to the flash; returns the bytes erased.
    qint64 Erase(qint64 offset, qint64 length);
    void Program(qint64 offset, const QByteArray& bytes);
    QByteArray Read(qint64 offset, qint64 length) const;

    // The mirror file: loaded when it exists (its size must match unless `adoptSize`), written
    // through a temporary file and a rename after each change.
    bool AttachFile(const QString& path, bool adoptSize, QString* error);
    bool Save(QString* error);

private:
    uint32_t base_;
    QByteArray data_;
    QString filePath_;
};

}  // namespace boardsim
