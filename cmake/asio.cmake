# Asio keeps the blocks of finished handlers in a small cache per thread for
# the next ones; a request nests more of them at once than the two it keeps
# by default. Coroutine frames bypass that cache and come from the allocator:
# many are larger than the largest block the cache can hold again, so each
# went through an aligned allocation and evicted a cached block. Both
# settings change how Asio allocates and frees what one translation unit may
# hand to another, so every translation unit that includes Asio must see the
# same ones: each project that compiles this code includes this file before
# its first target.
add_compile_definitions(BOOST_ASIO_RECYCLING_ALLOCATOR_CACHE_SIZE=8
                        BOOST_ASIO_DISABLE_AWAITABLE_FRAME_RECYCLING)
