// ThreadSanitizer suppressions for libpulse's own internals. libpulse is not built with the
// sanitizer and publishes its memory pools, packets and lazily created mutexes through its
// own atomics, which the sanitizer cannot see; it then reports races that lie wholly inside
// libpulse. Only libpulse's internal function names are listed, so a race in our code (even
// inside a PulseAudio callback) is still reported. Compiled into each test executable that
// links the fixture; the sanitizer looks this hook up at start.
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions()
{
    return "race:pa_mutex_lock\n"
           "race:pa_mutex_unlock\n"
           "race:pa_packet_*\n"
           "race:pa_pstream_*\n"
           "race:pa_flist_*\n"
           "race:pa_memblock*\n"
           "race:pa_mempool*\n"
           "race:pa_memchunk*\n"
           "race:pa_tagstruct*\n"
           "race:pa_iochannel_*\n"
           "race:pa_srbchannel_*\n";
}
