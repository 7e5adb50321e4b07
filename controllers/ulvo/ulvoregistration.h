#pragma once
// Registers the network boot family (chip types 22 to 27) with the controller factory.
namespace ulvo {

void RegisterNetworkBootFamily();

}  // namespace ulvo
