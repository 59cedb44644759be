#pragma once

// Settings of the C allocator for a process that decodes many pictures.
class CServiceAllocator
{
public:
    // The codecs allocate and free blocks of megabytes for every picture. By default the
    // allocator gives such blocks back to the system at once and maps fresh ones for the next
    // picture, whose pages then fault in one by one, which on a virtual machine costs as much as
    // the decoding. Blocks up to 32 MiB come from the heap instead, and up to 64 MiB of freed
    // heap is kept for the next picture. All threads share that one heap, which grows by 64 MiB
    // at once, in huge pages where the system allows them, so that a worker thread does not
    // fault in a heap of its own page by page. Called once, at the start of the program, before
    // it starts threads.
    static void KeepFreedBlocks();
};
