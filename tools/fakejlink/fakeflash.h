#pragma once
// The simulated target's flash: a file rewritten whole through a temporary file and a rename after
// each change, so a reader never sees half of it. Erased bytes are 0xFF; an image is written after the
// 4 KiB sectors it touches were erased, as the commander's flash loader does.
#include <QByteArray>
#include <QString>
#include <cstdint>

namespace fakejlink {

class FakeFlash {
public:
    static constexpr uint32_t kSectorSize = 4096;

    FakeFlash(const QString& file, uint32_t base, uint32_t size);
    // Reads the file when it exists with the flash's size; otherwise the flash starts erased.
    void Load();
    bool Save(QString& error) const;

    bool Contains(uint32_t address, uint32_t length) const;
    void EraseAll();
    // Erases the sectors under [address, address + length) and writes the bytes; the range must lie
    // inside the flash.
    void Program(uint32_t address, const QByteArray& bytes);

    uint32_t Base() const { return base_; }
    uint32_t Size() const { return size_; }

private:
    QString file_;
    uint32_t base_;
    uint32_t size_;
    QByteArray bytes_;
};

}  // namespace fakejlink
