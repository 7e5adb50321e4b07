/*
 * Packs a command id and a payload into one contiguous DIAG frame and splits such a frame back
 * into the same two fields. Build and Parse share those fields, so a successful Parse replaces
 * whatever the setters stored. The bytes Build returns belong to the object and last only until
 * its next Build.
 */
#include "controllers/sle/mspdiaghead.h"

namespace EmbervoxCommon {

const uint8_t* MSP_DIAG_HEAD_REQ_STRU_CLASS::Build() { return nullptr; }
uint32_t MSP_DIAG_HEAD_REQ_STRU_CLASS::GetLength() const { return 0; }
void MSP_DIAG_HEAD_REQ_STRU_CLASS::Parse(const uint8_t*, uint32_t) {}
bool MSP_DIAG_HEAD_REQ_STRU_CLASS::IsValid() const { return false; }

void MSP_DIAG_HEAD_REQ_STRU_CLASS::SetPayload(const uint8_t* bytes, uint32_t length)
{
    payload_.clear();
    if (bytes != nullptr && length != 0) {
        payload_.assign(bytes, bytes + length);
    }
}

const uint8_t* MSP_DIAG_HEAD_REQ_STRU_CLASS_0XF9::Build()
{
    built_.clear();
    if (payload_.size() > kMaxPayload) {
        return nullptr;
    }
    built_.push_back(static_cast<uint8_t>(commandId_ & 0xFF));
    built_.push_back(static_cast<uint8_t>((commandId_ >> 8) & 0xFF));
    built_.insert(built_.end(), payload_.begin(), payload_.end());
    return built_.data();
}

uint32_t MSP_DIAG_HEAD_REQ_STRU_CLASS_0XF9::GetLength() const
{
    return payload_.size() > kMaxPayload ? 0 : static_cast<uint32_t>(payload_.size()) + 2;
}

void MSP_DIAG_HEAD_REQ_STRU_CLASS_0XF9::Parse(const uint8_t* bytes, uint32_t length)
{
    // A null or too short input leaves the previous id and payload in place.
    if (bytes == nullptr || length < 2) {
        return;
    }
    commandId_ = bytes[0] | (bytes[1] << 8);
    payload_.assign(bytes + 2, bytes + length);
}

}  // namespace EmbervoxCommon
