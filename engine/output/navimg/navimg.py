# The HTML navigation bar's four pictures (first, previous, next and last page), 40 by 40 pixels:
# a grey button with a blue arrow, its corners transparent. Run with the folder to write into:
#   python3 navimg.py engine/output/navimg
import struct, sys
W=H=40
def lzw(pixels, mcs):
    clear=1<<mcs; eoi=clear+1
    out=[]; bitbuf=0; nbits=0
    def emit(code,size):
        nonlocal bitbuf,nbits
        bitbuf|=code<<nbits; nbits+=size
        while nbits>=8:
            out.append(bitbuf&255); bitbuf>>=8; nbits-=8
    size=mcs+1
    table={ (i,):i for i in range(clear)}
    nxt=eoi+1
    emit(clear,size)
    w=()
    for p in pixels:
        wk=w+(p,)
        if wk in table: w=wk; continue
        emit(table[w],size)
        if nxt<4096:
            table[wk]=nxt; nxt+=1
            if nxt>(1<<size) and size<12: size+=1
        else:
            emit(clear,size); table={(i,):i for i in range(clear)}; nxt=eoi+1; size=mcs+1
        w=(p,)
    if w: emit(table[w],size)
    emit(eoi,size)
    if nbits: out.append(bitbuf&255)
    return bytes(out)
def gif(path, px):
    pal=[(0xF0,0xF0,0xF0),(0x90,0x90,0x90),(0x20,0x40,0x80),(0xFF,0xFF,0xFF)]
    data=lzw(px,2)
    b=b'GIF89a'+struct.pack('<HHBBB',W,H,0x81,0,0)
    for c in pal: b+=bytes(c)
    b+=b'!\xf9\x04\x01\x00\x00\x03\x00'  # the corners (colour 3) are transparent
    b+=b','+struct.pack('<HHHHB',0,0,W,H,0)+bytes([2])
    for i in range(0,len(data),255):
        ch=data[i:i+255]; b+=bytes([len(ch)])+ch
    b+=b'\x00;'
    open(path,'wb').write(b)
def picture(kind):
    px=[]
    for y in range(H):
        for x in range(W):
            c=0
            # a button: border 2 px, rounded corners
            edge = x<2 or y<2 or x>=W-2 or y>=H-2
            corner = (min(x,W-1-x)+min(y,H-1-y))<3
            if corner: c=3
            elif edge: c=1
            # triangles: height 20 (y 10..29), width 10
            def tri_left(x0):  # tip at x0, base at x0+10
                d=abs(y-19.5)
                return x0+d/1.0 <= x+0.5 <= x0+10 and d<=10
            def tri_right(x0): # base at x0, tip at x0+10
                d=abs(y-19.5)
                return x0 <= x+0.5 <= x0+10-d/1.0 and d<=10
            if not edge and not corner:
                if kind=='first' and (tri_left(17) or (11<=x<14 and 10<=y<30)): c=2
                if kind=='prev' and tri_left(15): c=2
                if kind=='next' and tri_right(15): c=2
                if kind=='last' and (tri_right(13) or (26<=x<29 and 10<=y<30)): c=2
            px.append(c)
    return px
for k in ['first','prev','next','last']:
    gif(sys.argv[1]+'/'+k+'pg.gif', picture(k))
