#include "platform/media/AvSupport.h"

#include <cerrno>

#include "platform/media/Files.h"

namespace tav::media {

FramePtr MakeFrame() {
  FramePtr frame(av_frame_alloc());
  if (!frame) throw std::bad_alloc();
  return frame;
}

PacketPtr MakePacket() {
  PacketPtr packet(av_packet_alloc());
  if (!packet) throw std::bad_alloc();
  return packet;
}

AvStatus Classify(int inAvResult) {
  if (inAvResult >= 0) return AvStatus::kOk;
  if (inAvResult == AVERROR(EAGAIN)) return AvStatus::kNeedInput;
  if (inAvResult == AVERROR_EOF) return AvStatus::kEnd;
  return AvStatus::kFailed;
}

int SwsColorSpace(AVColorSpace inSpace) {
  switch (inSpace) {
    case AVCOL_SPC_BT709: return SWS_CS_ITU709;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: return SWS_CS_BT2020;
    case AVCOL_SPC_SMPTE240M: return SWS_CS_SMPTE240M;
    case AVCOL_SPC_FCC: return SWS_CS_FCC;
    default: return SWS_CS_DEFAULT;
  }
}

OSErr MapAvError(int inAvResult, OSErr inFallback) {
  if (inAvResult >= 0) return err::kNoErr;
  switch (inAvResult) {
    case AVERROR_EOF: return err::kEndOfFile;
    case AVERROR_INVALIDDATA: return err::kInvalidMovie;
    case AVERROR_DECODER_NOT_FOUND:
    case AVERROR_DEMUXER_NOT_FOUND: return err::kCantFindHandler;
    default: break;
  }
  // Only the system errors that say something about files or memory; a codec's EINVAL or
  // ENOSYS says less than the caller's fallback.
  switch (AVUNERROR(inAvResult)) {
    case ENOENT:
    case ENOTDIR:
    case EACCES:
    case EPERM:
    case EROFS:
    case ENOMEM:
    case EMFILE:
    case ENFILE:
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
    case EISDIR:
    case ENAMETOOLONG:
    case EIO: return OSErrFromErrno(AVUNERROR(inAvResult));
    default: return inFallback;
  }
}

OSErr OpenInput(const std::string& inPath, OSErr inRefused, InputContextPtr& outInput, int* outOpenResult) {
  outInput.reset();
  AVFormatContext* opened = nullptr;
  int result = avformat_open_input(&opened, inPath.c_str(), nullptr, nullptr);
  if (outOpenResult) *outOpenResult = result;
  if (result < 0) return result == AVERROR_INVALIDDATA ? inRefused : MapAvError(result, inRefused);
  InputContextPtr input(opened);
  result = avformat_find_stream_info(opened, nullptr);
  if (result < 0) return MapAvError(result, err::kInvalidMovie);
  outInput = std::move(input);
  return err::kNoErr;
}

OSErr OpenDecoder(const AVStream* inStream, int inThreads, CodecContextPtr& outDecoder) {
  const AVCodec* codec = avcodec_find_decoder(inStream->codecpar->codec_id);
  if (!codec) return err::kCantFindHandler;
  CodecContextPtr decoder(avcodec_alloc_context3(codec));
  if (!decoder) return err::kMemoryFull;
  int result = avcodec_parameters_to_context(decoder.get(), inStream->codecpar);
  if (result < 0) return MapAvError(result, err::kInvalidMovie);
  decoder->pkt_timebase = inStream->time_base;
  decoder->thread_count = inThreads;
  if (inThreads != 1) decoder->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
  result = avcodec_open2(decoder.get(), codec, nullptr);
  if (result < 0) return MapAvError(result, err::kCantFindHandler);
  outDecoder = std::move(decoder);
  return err::kNoErr;
}

AvStatus DecodePacket(AVCodecContext* inDecoder, const AVPacket* inPacket,
                      const std::function<void(FramePtr&)>& inSink, int* outRejected) {
  int rejected = 0;
  if (!outRejected) outRejected = &rejected;
  *outRejected = 0;
  int sent = avcodec_send_packet(inDecoder, inPacket);
  for (;;) {
    FramePtr frame = MakeFrame();
    const int receivedResult = avcodec_receive_frame(inDecoder, frame.get());
    const AvStatus received = Classify(receivedResult);
    if (received == AvStatus::kOk) {
      inSink(frame);
      continue;
    }
    if (received == AvStatus::kEnd) return AvStatus::kEnd;
    if (received == AvStatus::kFailed) {
      *outRejected = receivedResult;
      return inPacket ? AvStatus::kOk : AvStatus::kEnd;
    }
    // Need input: the decoder took what it could. A full input queue means the packet
    // must go again now that frames were taken out.
    if (sent == AVERROR(EAGAIN)) {
      sent = avcodec_send_packet(inDecoder, inPacket);
      if (sent == AVERROR(EAGAIN)) return AvStatus::kFailed;
      continue;
    }
    // Any other refusal is a damaged sample: it is dropped and decoding goes on.
    if (sent == AVERROR(ENOMEM)) return AvStatus::kFailed;
    if (sent < 0) *outRejected = sent;
    return AvStatus::kOk;
  }
}

OSErr EncodeFrame(AVCodecContext* inEncoder, const AVFrame* inFrame, const std::function<OSErr(AVPacket&)>& inSink,
                  OSErr inFallback) {
  int sent = avcodec_send_frame(inEncoder, inFrame);
  // Draining twice: the encoder already said all it had.
  if (!inFrame && sent == AVERROR_EOF) return err::kNoErr;
  if (Classify(sent) == AvStatus::kFailed) return MapAvError(sent, inFallback);
  PacketPtr packet = MakePacket();
  for (;;) {
    const int received = avcodec_receive_packet(inEncoder, packet.get());
    switch (Classify(received)) {
      case AvStatus::kOk: {
        const OSErr taken = inSink(*packet);
        av_packet_unref(packet.get());
        if (taken) return taken;
        continue;
      }
      case AvStatus::kEnd: return err::kNoErr;
      case AvStatus::kFailed: return MapAvError(received, inFallback);
      case AvStatus::kNeedInput:
        // A full input queue took nothing: the frame goes again now that packets are out.
        if (sent == AVERROR(EAGAIN)) {
          sent = avcodec_send_frame(inEncoder, inFrame);
          if (sent == AVERROR(EAGAIN)) return MapAvError(sent, inFallback);
          if (Classify(sent) == AvStatus::kFailed) return MapAvError(sent, inFallback);
          continue;
        }
        return err::kNoErr;
    }
  }
}

}  // namespace tav::media
