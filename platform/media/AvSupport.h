// The one place where libav objects get their owners and libav errors get our codes.
//
// Ownership: every libav object the library makes is held by one of the pointers below
// from the moment it exists; none is freed by hand. Frames and packets that are handed on
// are moved, never copied by pointer.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <functional>
#include <memory>
#include <string>

#include "tav/Errors.h"
#include "tav/Types.h"

namespace tav::media {

template <auto F>
struct AvFree {
  template <class T>
  void operator()(T* inObject) const {
    F(&inObject);
  }
};

struct SwsFree {
  void operator()(SwsContext* inContext) const { sws_freeContext(inContext); }
};

using FramePtr = std::unique_ptr<AVFrame, AvFree<av_frame_free>>;
using PacketPtr = std::unique_ptr<AVPacket, AvFree<av_packet_free>>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, AvFree<avcodec_free_context>>;
using InputContextPtr = std::unique_ptr<AVFormatContext, AvFree<avformat_close_input>>;
using SwrPtr = std::unique_ptr<SwrContext, AvFree<swr_free>>;
using SwsPtr = std::unique_ptr<SwsContext, SwsFree>;

FramePtr MakeFrame();
PacketPtr MakePacket();

// What a libav call's result means to its caller.
enum class AvStatus { kOk, kNeedInput, kEnd, kFailed };
AvStatus Classify(int inAvResult);

// Our code for a libav failure; inFallback when the error says nothing more specific.
OSErr MapAvError(int inAvResult, OSErr inFallback);

// The scaler's table (SWS_CS_*) for a frame's colour matrix; unspecified ones are BT.601.
int SwsColorSpace(AVColorSpace inSpace);

// How YUV pixels are to be read or made: the matrix (SWS_CS_*; -1 for none, RGB) and range.
struct YuvColour {
  int matrix = -1;
  bool fullRange = false;
};

// The native path an FSSpec names (volume 0, folder 0, the path as its name);
// empty when the FSSpec names nothing.
std::string PathOfSpec(const FSSpec* inSpec);

// Opens a decoder for a stream. inThreads 0 lets libav choose.
OSErr OpenDecoder(const AVStream* inStream, int inThreads, CodecContextPtr& outDecoder);

// The send/receive loop: hands one packet (nullptr drains) to the decoder and passes every
// frame that comes out to inSink (which may keep it by moving it). A packet the decoder
// rejects as damaged is dropped, so a movie with bad samples keeps playing.
// Answers kEnd once the decoder is drained, kFailed on a hard failure.
AvStatus DecodePacket(AVCodecContext* inDecoder, const AVPacket* inPacket,
                      const std::function<void(FramePtr&)>& inSink);

}  // namespace tav::media
