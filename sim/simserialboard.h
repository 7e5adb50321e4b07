#pragma once
// A board of the serial library family on a COM port ("type = serlib"): NOR flash behind a boot ROM
// that takes a loader (BootDownload) and then flash images (DownloadToFlash), erases all, reads a range
// back (UploadFile) and resets. Strict by default: specs must have the expected fields, side files
// must hold the SHA-256 of their image, an image must fit its burn size.
#include "sim/simburnboard.h"

namespace platform::sim {

class SimSerialLibBoard : public SimBurnBoard {
public:
    static constexpr int kChipCode = 0x30002;
    static constexpr int kSectorSize = 4096;

    explicit SimSerialLibBoard(const BenchBoard& bench);

    int BootDownload(SimBurnSession& session, const SimSpec& spec, int address) override;
    int DownloadToFlash(SimBurnSession& session, const SimSpec& spec, uint32_t address, uint32_t length,
                        int areaCode) override;
    int EraseAllFlash(SimBurnSession& session, const SimSpec& spec, uint32_t length) override;
    int UploadFile(SimBurnSession& session, uint32_t address, uint32_t length, const QString& file) override;
    int Reset(SimBurnSession& session) override;

protected:
    bool ReadKeys(QString& error) override;
    int DefaultChipCode() const override { return kChipCode; }

private:
    // Checks a loader spec (loader, its side file, three companions) and sends the loader.
    bool StartLoader(SimBurnSession& session, const SimSpec& spec);
    // Journals and logs why the board refused the call; 0.
    int Refuse(SimBurnSession& session, const QString& reason);

    bool needLoader_ = true;
};

}  // namespace platform::sim
