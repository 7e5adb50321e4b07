// The frames inside an SLE board's reply: a MUX frame, the DIAG frame it carries and the command-id
// item inside that, parsed as the upgrade parses them. What parses must build back to itself.
#include "controllers/sle/diagcmdiditem.h"
#include "controllers/sle/mspdiaghead.h"
#include "controllers/sle/mspmuxpacket.h"
#include "fuzz_common.h"

#include <cstring>

using namespace EmbervoxCommon;

namespace {

void CheckItem(const uint8_t* bytes, uint32_t length)
{
    DIAG_CMD_ID_CONVERT_PACKET_ENCAPSULATION_CLASS_0XF9 item;
    item.Decode(bytes, length);
    const uint32_t n = item.GetDataLength();
    fuzzsupport::Require(n <= DIAG_CMD_ID_CONVERT_PACKET_ENCAPSULATION_CLASS_0XF9::kMaxDataLength);
    fuzzsupport::Require(n <= length);
    if (n == 0) {
        return;
    }
    // The data decoded is a run of the input; encoded again it decodes to the same data.
    const std::vector<uint8_t> data(item.GetData(), item.GetData() + n);
    DIAG_CMD_ID_CONVERT_PACKET_ENCAPSULATION_CLASS_0XF9 again;
    again.SetData(data.data(), n);
    const uint8_t* encoded = again.Encode(item.GetId());
    fuzzsupport::Require(encoded != nullptr && again.GetEncodedLength() == n + 4);
    DIAG_CMD_ID_CONVERT_PACKET_ENCAPSULATION_CLASS_0XF9 back;
    back.Decode(encoded, again.GetEncodedLength());
    fuzzsupport::Require(back.GetDataLength() == n && std::memcmp(back.GetData(), data.data(), n) == 0);
    fuzzsupport::Require(back.GetId() == item.GetId());
}

void CheckDiag(const uint8_t* bytes, uint32_t length)
{
    MSP_DIAG_HEAD_REQ_STRU_CLASS_0XF9 diag;
    diag.Parse(bytes, length);
    if (length < 2) {
        fuzzsupport::Require(diag.GetPayloadLength() == 0);
        return;
    }
    fuzzsupport::Require(diag.GetPayloadLength() == length - 2);
    fuzzsupport::Require(diag.GetCommandId() == static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)));
    if (diag.GetPayloadLength() <= MSP_DIAG_HEAD_REQ_STRU_CLASS_0XF9::kMaxPayload) {
        const uint8_t* built = diag.Build();
        fuzzsupport::Require(built != nullptr && diag.GetLength() == length &&
                             std::memcmp(built, bytes, length) == 0);
    }
    CheckItem(diag.GetPayload(), diag.GetPayloadLength());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::Init();
    const uint32_t length = static_cast<uint32_t>(size);
    MSP_MUX_PACKET_HEAD_STRU_CLASS_0XF9 mux;
    mux.Parse(data, length);
    if (!mux.WasParsed()) {
        fuzzsupport::Require(mux.GetPayloadLength() == 0);
        CheckItem(data, length);
        return 0;
    }
    const uint32_t declared = static_cast<uint32_t>(data[2] | (data[3] << 8));
    fuzzsupport::Require(declared + 4 <= length);
    fuzzsupport::Require(mux.GetPayloadLength() <= declared);
    fuzzsupport::Require(mux.GetFrameLength() == declared + 4);
    if ((mux.GetFlags() & 1) != 0) {
        // A frame with a CRC builds back to a frame of the same length.
        const uint8_t* built = mux.Build();
        fuzzsupport::Require(built != nullptr && mux.GetFrameLength() == declared + 4);
        fuzzsupport::Require(built[2] == data[2] && built[3] == data[3]);
    }
    CheckDiag(mux.GetPayload(), mux.GetPayloadLength());
    return 0;
}
