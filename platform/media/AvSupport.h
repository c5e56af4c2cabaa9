// The one place where libav objects get their owners and libav errors get our codes.
//
// Ownership: every libav object the library makes is held by one of the pointers below
// from the moment it exists; none is freed by hand. Frames and packets that are handed on
// are moved, never copied by pointer.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/dict.h>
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

// For libav objects freed by a plain pointer.
template <auto F>
struct AvRelease {
  template <class T>
  void operator()(T* inObject) const {
    F(inObject);
  }
};

// An output context owns its file once avio_open has given it one.
struct OutputContextFree {
  void operator()(AVFormatContext* inContext) const {
    if (inContext->pb) avio_closep(&inContext->pb);
    avformat_free_context(inContext);
  }
};

using FramePtr = std::unique_ptr<AVFrame, AvFree<av_frame_free>>;
using PacketPtr = std::unique_ptr<AVPacket, AvFree<av_packet_free>>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, AvFree<avcodec_free_context>>;
using CodecParametersPtr = std::unique_ptr<AVCodecParameters, AvFree<avcodec_parameters_free>>;
using InputContextPtr = std::unique_ptr<AVFormatContext, AvFree<avformat_close_input>>;
using OutputContextPtr = std::unique_ptr<AVFormatContext, OutputContextFree>;
using SwrPtr = std::unique_ptr<SwrContext, AvFree<swr_free>>;
using SwsPtr = std::unique_ptr<SwsContext, AvRelease<sws_freeContext>>;
using AudioFifoPtr = std::unique_ptr<AVAudioFifo, AvRelease<av_audio_fifo_free>>;
using FilterGraphPtr = std::unique_ptr<AVFilterGraph, AvFree<avfilter_graph_free>>;

// Owners of a variable that libav calls replace through its address (dictionaries of
// options, filter in/out lists): the variable stays the caller's, what it points at is owned.
using DictionaryOwner = std::unique_ptr<AVDictionary*, AvRelease<av_dict_free>>;
using FilterInOutOwner = std::unique_ptr<AVFilterInOut*, AvRelease<avfilter_inout_free>>;

FramePtr MakeFrame();
PacketPtr MakePacket();

// What a libav call's result means to its caller.
enum class AvStatus { kOk, kNeedInput, kEnd, kFailed };
AvStatus Classify(int inAvResult);

// Our code for a libav failure; inFallback when the error says nothing more specific.
// A system error that libav passes on gets the code OSErrFromErrno gives it.
OSErr MapAvError(int inAvResult, OSErr inFallback);

// The scaler's table (SWS_CS_*) for a frame's colour matrix; unspecified ones are BT.601.
int SwsColorSpace(AVColorSpace inSpace);

// How YUV pixels are to be read or made: the matrix (SWS_CS_*; -1 for none, RGB) and range.
struct YuvColour {
  int matrix = -1;
  bool fullRange = false;
};

// Opens a file for reading with libav and reads its streams' parameters. inRefused is the
// answer for a file no demuxer takes; other failures get their mapped code. *outOpenResult
// gets what avformat_open_input answered, for callers that look closer at a refusal.
OSErr OpenInput(const std::string& inPath, OSErr inRefused, InputContextPtr& outInput, int* outOpenResult = nullptr);

// Opens a decoder for a stream. inThreads 0 lets libav choose.
OSErr OpenDecoder(const AVStream* inStream, int inThreads, CodecContextPtr& outDecoder);

// The send/receive loop: hands one packet (nullptr drains) to the decoder and passes every
// frame that comes out to inSink (which may keep it by moving it). A packet the decoder
// rejects as damaged is dropped, so a movie with bad samples keeps playing; outRejected, when
// given, gets libav's answer for it (0 when nothing was rejected), for callers that must
// report a damaged picture instead. Answers kEnd once the decoder is drained, kFailed on a
// hard failure.
AvStatus DecodePacket(AVCodecContext* inDecoder, const AVPacket* inPacket,
                      const std::function<void(FramePtr&)>& inSink, int* outRejected = nullptr);

// The encoding loop: hands one frame (nullptr drains) to the encoder and passes every packet
// that comes out to inSink; the sink's packet is unreferenced after it returns. Answers the
// sink's first error, or the encoder's failure mapped with inFallback; a drained encoder is
// not an error.
OSErr EncodeFrame(AVCodecContext* inEncoder, const AVFrame* inFrame, const std::function<OSErr(AVPacket&)>& inSink,
                  OSErr inFallback = err::kCodecError);

}  // namespace tav::media
