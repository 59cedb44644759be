#pragma once

// How the C allocator serves a process that decodes many pictures, set once at its start.
class CServiceHeapPolicy
{
public:
    // The codecs allocate and free blocks of up to megabytes for every picture. By default the
    // allocator maps such blocks afresh and hands freed heap back to the system at once, so that
    // the next picture's pages fault in again one by one, which on a virtual machine costs as
    // much as the decoding. Here blocks up to 32 MiB come from the heap and up to 64 MiB of freed
    // heap is kept for the next picture; the heap grows by 64 MiB at a time, in huge pages where
    // the system offers them on request. Each setting is a hint the system may refuse, and none
    // changes what a program computes. Called first thing in main, before any thread starts.
    static void Apply();
    // For a thread that decodes pictures: huge pages, where the system offers them on request,
    // for the heap its blocks come from. The C library gives further threads heaps of their own,
    // of 64 MiB each, aligned to that size, which would otherwise fault in 4 KiB at a time.
    // Called by each worker thread before its first job.
    static void AdviseThreadHeap();
    // Huge pages for the 64 MiB-aligned stretch of memory that holds the block.
    static void AdviseHeapOf(void const* block);
};
