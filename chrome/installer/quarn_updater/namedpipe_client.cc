#include "chrome/installer/quarn_updater/namedpipe_client.h"

#include <array>

#include "base/logging/logging.h"
#include "chrome/installer/quarn_updater/namedpipe_client_platform.h"
#include "common/utf_string_conversions.h"

NamedPipeClient::NamedPipeClient(const std::u16string& name) {
  switch (ConnectPipe(name, &handle_)) {
    case PipeConnectResult::kConnected:
      break;
    case PipeConnectResult::kNoInstance:
      LOG(INFO) << "There is no named pipe instance.";
      break;
    case PipeConnectResult::kOpenFailed:
      LOG(INFO) << "Open named pipe failed.";
      break;
  }
}

NamedPipeClient::~NamedPipeClient() = default;

std::string NamedPipeClient::PipePath(const std::u16string& name) {
  return PlatformPipePath(name);
}

bool NamedPipeClient::IsConnected() const {
  return handle_ != nullptr;
}

int NamedPipeClient::Send(const std::string& message) {
  std::u16string text;
  if (!base::UTF8ToUTF16(message, &text)) {
    LOG(WARNING) << "The message is not UTF-8 text, not sent.";
    return -1;
  }
  if (text.size() > kMaxMessageUnits) {
    LOG(WARNING) << "The message is too long for one block, UTF-16 units:" << text.size();
    return -1;
  }
  // The braces zero the whole block, so only the text needs writing: the longest, 4095 units,
  // fills bytes 0 to 8189 and leaves one zero unit.
  std::array<char, kMessageBytes> block{};
  for (size_t i = 0; i < text.size(); ++i) {
    block[2 * i] = static_cast<char>(text[i] & 0xFF);
    block[2 * i + 1] = static_cast<char>(text[i] >> 8);
  }
  if (!IsConnected() || !WritePipeBlock(*handle_, block.data(), block.size())) {
    LOG(WARNING) << "Send data failed.";
    return -1;
  }
  return static_cast<int>(block.size());
}

void NamedPipeClient::Close() {
  handle_.reset();
}
