# Asio keeps the blocks of finished coroutine frames and handlers in a small
# cache per thread for the next ones; a request nests more frames at once
# than the two it keeps by default. The value changes the layout of Asio's
# per-thread state, so every translation unit that includes Asio must see
# the same one: each project that compiles this code includes this file
# before its first target.
add_compile_definitions(BOOST_ASIO_RECYCLING_ALLOCATOR_CACHE_SIZE=8)
