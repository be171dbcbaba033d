// The events of an unattended run: one JSON object a line, {"time":...,"device":...,"event":NAME,
// then the event's keys}. The answerer writes them (--log, or to the fleet runner through a pipe);
// the fleet runner reads its children's back. Names, keys and results are defined here only.
#pragma once

namespace events {
// the run begins: user, pc_address, mode ("upgrade", "dry run", "confirm only"), pid
inline constexpr char Start[] = "start";
// a dialog answered or a step begun: stage (warning, address, password, connecting, confirm,
// verifying, waiting, failure, interrupted), with for, user, refused, pc_address, target_version or text
inline constexpr char Stage[] = "stage";
// what the confirm dialog shows: product_name, serial_number, mac_address, software_version,
// hardware_version, two_stage
inline constexpr char DeviceIdentity[] = "device_identity";
// the upgrade request of a stage goes out: stage
inline constexpr char UpgradeRequest[] = "upgrade_request";
// the device asks for a stage's image: stage, peer_address, peer_port (who asked)
inline constexpr char TransferStart[] = "transfer_start";
// the peer served is not the device's address (served all the same): stage, peer_address,
// peer_port, message
inline constexpr char PeerNotDevice[] = "peer_not_device";
// bytes acknowledged: stage, bytes, total (at most one a second, and the last)
inline constexpr char TransferProgress[] = "transfer_progress";
// the transfer is over: stage, bytes, total, complete, seconds
inline constexpr char TransferEnd[] = "transfer_end";
// the settling wait begins: stage, seconds
inline constexpr char Settling[] = "settling";
// what the check after a stage found: stage, result, software_version
inline constexpr char Verification[] = "verification";
// the run's end, its last event: status, result, message, version_before, version_after, seconds
inline constexpr char Outcome[] = "outcome";
}  // namespace events

// The keys of the events.
namespace keys {
inline constexpr char Time[] = "time";
inline constexpr char Device[] = "device";
inline constexpr char Event[] = "event";
inline constexpr char Pid[] = "pid";
inline constexpr char User[] = "user";
inline constexpr char PcAddress[] = "pc_address";
inline constexpr char Mode[] = "mode";
inline constexpr char Stage[] = "stage";
inline constexpr char For[] = "for";
inline constexpr char TargetVersion[] = "target_version";
inline constexpr char Refused[] = "refused";
inline constexpr char ProductName[] = "product_name";
inline constexpr char SerialNumber[] = "serial_number";
inline constexpr char MacAddress[] = "mac_address";
inline constexpr char SoftwareVersion[] = "software_version";
inline constexpr char HardwareVersion[] = "hardware_version";
inline constexpr char TwoStage[] = "two_stage";
inline constexpr char Bytes[] = "bytes";
inline constexpr char Total[] = "total";
inline constexpr char Complete[] = "complete";
inline constexpr char PeerAddress[] = "peer_address";
inline constexpr char PeerPort[] = "peer_port";
inline constexpr char Seconds[] = "seconds";
inline constexpr char Result[] = "result";
inline constexpr char Text[] = "text";
inline constexpr char Status[] = "status";
inline constexpr char Message[] = "message";
inline constexpr char VersionBefore[] = "version_before";
inline constexpr char VersionAfter[] = "version_after";
}  // namespace keys

// The outcome's result: what became of the run (its exit status says the same in a number).
namespace results {
inline constexpr char Upgraded[] = "upgraded";
inline constexpr char DryRun[] = "dry run";
inline constexpr char NotConfirmed[] = "not confirmed";
inline constexpr char Failed[] = "failed";
inline constexpr char Refused[] = "refused";
inline constexpr char Unverified[] = "unverified";
inline constexpr char Interrupted[] = "interrupted";
}  // namespace results
