; The compress port reading response bodies: deflate with or without its zlib wrapping, gzip members, no length trailer.
inflate: func [data alg /local p r] [p: open/binary make port! compose [scheme: 'compress direction: 'decompress algorithm: (to-lit-word alg)] write-io p data length? data r: try [update p to-string copy p] close p :r]
z: compress "a body of text" wrapped: copy/part z (length? z) - 4 bare: copy/part skip wrapped 2 (length? wrapped) - 6 true ; expect: == true
inflate wrapped 'deflate ; expect: == "a body of text"
inflate bare 'deflate ; expect: == "a body of text"
inflate #{1F8B08000000000002034B4CCA4F4CE2020008FFD60C06000000} 'gzip ; expect: == "aboab^/"
inflate copy/part wrapped 6 'deflate ; expect: ** Script Error: Invalid compressed data - problem: -5
inflate #{78} 'deflate ; expect: ** Script Error: Invalid compressed data - problem: -3
open make port! [scheme: 'compress direction: 'compress algorithm: 'gzip] ; expect: ** Access Error: Invalid port spec: gzip
