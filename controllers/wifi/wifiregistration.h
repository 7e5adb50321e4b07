#pragma once
// Registers the default (Wi-Fi) family with the controller factory: every chip type no other family
// claims.
namespace wifi {

void RegisterWifiFamily();

}  // namespace wifi
