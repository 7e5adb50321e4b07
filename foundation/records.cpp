#include "foundation/records.h"

#include "foundation/globalhelpers.h"

qint64 BinFileInfo::GetFileIndex() const { return StrToLongLong(fileIndex); }
qint64 BinFileInfo::GetFileSize() const { return StrToLongLong(fileSize); }
uint32_t BinFileInfo::GetBurnAddr() const { return StrToUInt(burnAddr); }
uint32_t BinFileInfo::GetBurnSize() const { return StrToUInt(burnSize); }
