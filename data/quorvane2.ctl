# Quorvane II: the replay script of the show.
#
# Timed to the music (tools/music/quorvane2.cpp): 124 bpm, one bar = 1935.484 ms, 112 bars, the
# last chord fades out at about 3:40. Sections start at these bars:
#   intro 0 (0:00.000)   groove 8 (0:15.484)    theme 24 (0:46.452)    breakdown 40 (1:17.419)
#   build 48 (1:32.903)  theme+harmony 56 (1:48.387)   bells 72 (2:19.355)
#   theme high 80 (2:34.839)   outro 96 (3:05.806)   end of the last bar 112 (3:36.774)
#
# Line forms: 'hh:mm:ss.mmm,word,value' sets the time; a line without a time runs at the time of
# the line before it. Every line is read lower-cased, at most 128 characters.
#
# The slots: down and up are mixed by fader 1 (mixer cross_fade, 0 = down, 255 = up), that mix
# and right by fader 2 (cross_fade2), the result and master by fader 3 (cross_fade3). The master
# slot stays empty (black), so fader 3 fades the whole show in and out.
#
# rotozoom, the first source of down and up, takes these parameters by "state,<slot>,key,value":
#   p1, p2 texture of layer 1 / 2 (by name, rotozoom\<file>)    blend  layer blend mode 0..9
#   alfa   level: 0 layer 2 only, 255 layer 1 only; alfa_t, alfa_a  period (ms) and size of its swing
#   ansN start angle (1/256 turn), adirN reverse, anpN spin period ms, antN/anaN angle swing
#   zmsN zoom (128 = 1:1, smaller is closer), zmtN/zmaN zoom swing, xN yN anchors
# Keys replayed to a slot: key_down,<slot>,w / q next / previous layer-1 texture, s / a layer 2,
# x / z next / previous blend mode.
# Other sources take a slot at the start of the bar they play from ("source,<slot>,<module>"
# loads one and resets its parameters); a slot that goes back to rotozoom gets its parameters again.
# Every module of the built-in options plays in two sections or more, each section with a look of
# its own. What each section uses (slot: module; faders' transitions; master blur; scene fade;
# overlay; combos):
#   intro 0-7      down rotozoom plasma, right twister (the ring tunnel, faint); cross, add
#   groove 8-23    up rotozoom, then picliner (strands of the glow), right banner (title, welcome);
#                  flash, addsatur, cross, add, dif; blur horizontal
#   theme 24-39    up rotozoom, then picslicer (slices of the horizon), right gridconnect (the cube
#                  of grids), then the rotozoom title; stripe, fatstripe, hstripes, vstripes,
#                  1hstripe, 1vstripe, strobo, movebox; blur vertical; scene fade adds; overlay flash
#   breakdown 40-47  up picblur (the wide landscape), right gridconnect (faint and warm); lumakey,
#                  lumashade, mapalfa, mapalfarot; blur motion; time distortion; overlay fade
#   build 48-55    up qvadist (the aurora), right zt-3d (the wire cube round an icosphere), then
#                  noise (the bars strip); shift2, shift1, offset, map; blur luma; overlays
#                  fft_osci, rgb_split
#   theme+harmony 56-71  up rotozoom (then with the engine's name), right picblock (blocks of the
#                  horizon), then noise (the plasma strip), then banner (the signal words); lumacut,
#                  lumacutinv, lumakey rgb, colorize, alfa, colorkey; blur lumasatur; scene fade
#                  block_move
#   bells 72-79    right the signal words, up alfapic (the halo over the horizon), down picblock
#                  (round aurora blocks); addsatur, then lumacut on fader 2; blur gausian; scene
#                  fade motion; overlay fft_hex; combo 5
#   theme high 80-95  down rotozoom, then alfapic (the halo over the aurora), up qvadist (waves of
#                  the horizon), then picslicer, right zt-3d (morphs), then twister (the plasma
#                  tunnel); the fader sequence (cross, add, dif, stripe, addsatur, fatstripe,
#                  colorize, shift2), hstripes and strobo on fader 2; scene fade stripe_shift;
#                  overlay fft_lines; combo 2, then every combo in turn (autochange)
#   outro 96-111   down picblur (colour rings), up picliner (the bands), right banner (the last words),
#                  then the title; the logo show at bars 100-103; blur motion; scene fade cross;
#                  overlay pic (the halo); combo 7; fader 3 to black, then "end"
# Posteffects: "posteffect,<slot>,<line>" sends a parameter line to the slot's effect chain
# ("nega,on", "mosaic,16", "kaleido,300,v1" ...); each effect is switched on at a bar and off again
# a bar or two later, a few in every section, so that every row of the effect table is seen. The
# rows that no parameter line switches take their key chords (key_down with rctrl, lalt): the
# screenshot in the bells, ROTATE 90 and the fader-map snap; MOSAIC 8/16 only the operator's
# posteffect page switches. "combo,<slot>,..." applies combos (dat\vellantrope\combos) and runs
# their autochange in the high theme.

# ---- start: slots down and up filled, the picture black behind fader 3 ----
00:00:00.000,mixer,cross_fade3,255
mixer,cross_fade,0
mixer,cross_fade2,0
fader,cross
fader2,cross
fader3,cross
source,down,rotozoom
state,down,alfa,0
state,down,p2,rotozoom\plasma_fire.tga
state,down,zms2,100
state,down,anp2,24000
state,down,zmt2,15484
state,down,zma2,40
source,up,rotozoom
state,up,p1,rotozoom\truchet.tga
state,up,p2,rotozoom\checker.tga
state,up,blend,4
state,up,anp1,15484
state,up,adir2,1
state,up,anp2,7742
state,up,zms1,160
state,up,zms2,80
state,up,zmt2,3871
state,up,zma2,60

# ---- intro, bars 0-7: the plasma fades in out of black ----
00:00:00.500,mixer,cross_fade3,{for,255,0,5,6500}
# bar 2: the plasma mirrored into a symmetric pattern
00:00:03.871,posteffect,down,mirror_hor,on
# bar 4: hats and bass; a second layer of rings swings in and out over four bars
00:00:07.742,state,down,p1,rotozoom\rings.tga
state,down,alfa_t,7742
state,down,alfa_a,200
state,down,adir1,1
state,down,anp1,11613
state,down,zms1,140
# bar 4: the ring tunnel glows faintly behind the plasma, added in from the right slot
source,right,twister
state,right,pic,twister\rings.jpg
fader2,add
mixer,cross_fade2,{for,0,90,3,7741}
# bar 4: its colours turned round the hue wheel
00:00:07.742,posteffect,down,mirror_hor,off
posteffect,down,hue,120
# bar 6: the rings add themselves into the plasma
00:00:11.613,state,down,blend,5
# bar 6: a lens bulges out of the middle
00:00:11.613,posteffect,down,hue,off
posteffect,down,lens,200
# bar 7: the riser; the zoom breathes faster
00:00:13.548,state,down,zmt2,1935
state,down,zma2,70

# ---- groove, bars 8-23 ----
# bar 8: the crash cuts to the patterns with a half-bar flash
00:00:15.484,fader,flash
mixer,cross_fade,128
# the title typed out at the foot of the picture over two bars, fader 2 adding it over the mix
fader2,addsatur
mixer,cross_fade2,128
source,right,banner
state,right,banner,quorvane
state,right,time_show,3871
state,right,show
# bar 8: slot up seen through a kaleidoscope
00:00:15.484,posteffect,down,lens,off
posteffect,up,kaleido,300,v1
00:00:16.452,fader,cross
mixer,cross_fade,255
# bar 10: fader 1 swings between the two slots on its generator, about four bars a swing
00:00:19.355,mixer,cross_fade,128
mixer,cross_fade_gen_sin,64
mixer,cross_fade_gen_freq,8
# bar 10: slot down in six levels a channel
00:00:19.355,posteffect,up,kaleido,off
posteffect,down,posterize,6
# bar 12: new textures on the beat
00:00:23.226,key_down,up,w
key_down,down,w
# bar 12: slot up flipped left to right
00:00:23.226,posteffect,down,posterize,off
posteffect,up,flip_hor,on
# bar 14: the patterns turn the other way
00:00:27.097,state,up,adir1,1
state,up,adir2,0
# bar 14: a twirl winds slot down round the middle
00:00:27.097,posteffect,up,flip_hor,off
posteffect,down,twirl,180
# bar 16: the plucks; the mix adds the two slots
00:00:30.968,fader,add
mixer,cross_fade_gen_sin,60
mixer,cross_fade_gen_freq,20
state,down,p2,rotozoom\dusk.tga
# slot up: strands of the glow swinging to the plucks, their light breathing from a dim base
source,up,picliner
state,up,photo,picliner\glow.tga
state,up,v1,24
state,up,v2,1935
state,up,v3,968
state,up,v4,120
state,up,v9,384
state,up,v10,64
state,up,v12,200
# the two-line welcome typed out over four bars
state,right,banner,welcome
state,right,time_show,7742
state,right,show
# bar 16: slot up in grey
00:00:30.968,posteffect,down,twirl,off
posteffect,up,gray,on
# bar 18: slot down strobes negative
00:00:34.839,posteffect,up,gray,off
posteffect,down,strobo_delay,4
posteffect,down,strobo,on
# bar 19: slot down dithered
00:00:36.774,posteffect,down,strobo,off
posteffect,down,dither,64
# bar 20: difference
00:00:38.710,fader,dif
blur,horizontal
mixer,blur,{for,0,40,4,1935}
# bar 20: contour lines of slot up
00:00:38.710,posteffect,down,dither,off
posteffect,up,countour,40,cntr_rgb
# bar 22: saturating add, the layers of slot down now multiplied
00:00:42.581,fader,addsatur
state,down,blend,3
state,down,alfa_a,120
state,down,alfa,128
# the words fade out over the last two bars of the groove
mixer,cross_fade2,{for,128,0,4,3871}
# bar 22: slot down's colours saturated
00:00:42.581,posteffect,up,countour,off
posteffect,down,saturation,120
00:00:42.581,mixer,blur,0

# ---- theme, bars 24-39 ----
# bar 24: the crash; sixteen-row stripes sweep the patterns in over two bars
# bar 24: the crash flashes white over the whole output and fades in half a bar
00:00:46.452,fx_overlay,0-0-968,0-100,flash
00:00:46.452,mixer,cross_fade_gen_sin,0
fader,stripe
fader_param,16
mixer,cross_fade,{for,0,255,5,3871}
source,up,rotozoom
state,up,anp1,15484
state,up,adir2,1
state,up,anp2,7742
state,up,zms1,160
state,up,zms2,80
state,up,zmt2,3871
state,up,zma2,60
state,up,p1,rotozoom\plasma_ice.tga
state,up,p2,rotozoom\dots.tga
state,up,alfa_t,3871
state,up,alfa_a,120
# the tumbling cube of grids takes the right slot: cyan lines on dark blue, added in over two bars
source,right,gridconnect
state,right,distance,-400
state,right,col_bg_b,24
state,right,col_pen_r,80
state,right,col_pen_g,220
state,right,col_pen_b,255
fader2,add
mixer,cross_fade2,{for,0,200,5,3871}
# bar 24: slot down in mosaic squares as the stripes sweep in
00:00:46.452,posteffect,down,saturation,off
posteffect,down,mosaic,16
# bar 26: back in fat stripes
00:00:50.323,fader,fatstripe
mixer,cross_fade,{for,255,0,5,3870}
# bar 26: slot up embossed
00:00:50.323,posteffect,down,mosaic_size,0
posteffect,up,emboss,light
# bar 28: stripes of random height flicker at half and half
00:00:54.194,fader,hstripes
blur,vertical
mixer,blur,30
mixer,cross_fade,128
state,down,p1,rotozoom\marble.tga
state,down,p2,rotozoom\rainbow.tga
# bar 28: slot down tiled
00:00:54.194,posteffect,up,emboss,off
posteffect,down,tile,80
# bar 30: and columns
00:00:58.065,fader,vstripes
mixer,blur,0
# bar 30: slot up thresholded to pure colours
00:00:58.065,posteffect,down,tile,off
posteffect,up,trashhold,128,rgb
# bar 32: the theme again: one band of rows opens to the full picture
00:01:01.935,fx_scene_fade,1935,adds,0
00:01:01.935,fader,1hstripe
mixer,cross_fade,{for,0,255,5,3871}
# slot up: column slices of the horizon sliding over each other
source,up,picslicer
state,up,photo,13
state,up,v3,24
state,up,v2,3871
state,up,v5,5806
state,up,shade,1
state,up,levels,220
# the cube's grids joined by loops through all six faces, warm white, the camera closer
state,right,type,1
state,right,distance,-250
state,right,col_pen_r,255
state,right,col_pen_g,200
state,right,col_pen_b,140
# bar 32: slot down zoomed in
00:01:01.935,posteffect,up,trashhold,off
posteffect,down,zoom,200
# bar 34: one band of columns closes it again
00:01:05.806,fader,1vstripe
mixer,cross_fade,{for,255,0,5,3870}
# bar 34: slot up negative
00:01:05.806,posteffect,down,zoom_size,0
posteffect,up,nega,on
# bar 35: slot down brightened by its gamma
00:01:07.742,posteffect,up,nega,off
posteffect,down,gamma,200
# bar 36: strobe on every frame for a bar
00:01:09.677,fader,strobo
mixer,cross_fade,100
# bar 36: slot up shifted a quarter across
00:01:09.677,posteffect,up,pos_x,320
# bar 37: a box grows out of the mouse position until it fills the frame
00:01:11.613,fader,movebox
mixer,cross_fade,{for,0,255,5,3871}
# bar 37: slot down blurred
00:01:11.613,posteffect,down,gamma,off
posteffect,down,blur,3
00:01:13.548,posteffect,up,pos_x,0
# bar 39: the last bar of the theme, fader 2 fades the title in over the mix
00:01:15.484,fader,cross
# the title back in the right slot: rotozoom with the lettering
source,right,rotozoom
state,right,alfa,255
state,right,p1,rotozoom\quorvane.tga
state,right,zms1,64
state,right,ant1,7742
state,right,ana1,20
state,right,zmt1,3871
state,right,zma1,12
fader2,cross
mixer,cross_fade2,{for,0,255,5,1935}

# ---- breakdown, bars 40-47: no drums, slow song ----
# bar 40: the title turns slowly; the luma of slot up keys it over slot down beneath
00:01:17.419,fx_overlay,1935-0-0,0-100,fade
00:01:17.419,state,right,anp1,30000
state,down,p1,rotozoom\plasma_ice.tga
state,down,p2,rotozoom\marble.tga
state,down,blend,1
state,down,alfa_t,15484
state,down,alfa_a,127
# slot up: the wide landscape, trailing as its window orbits, breathing in scale every two bars
source,up,picblur
state,up,pic,wide.jpg
state,up,blur,100
state,up,pos_x,0.2
state,up,rot_size,120
state,up,scale_anim,1
state,up,scale_anim_time,3871
state,up,scale_anim_min,40
fader,lumakey
mixer,fader_key_level,64
mixer,cross_fade,160
mixer,cross_fade2,{for,255,0,5,3871}
blur,motion
mixer,blur,40
# bar 40: slot down soft under the title
00:01:17.419,posteffect,down,blur,off
posteffect,down,gausian,8
# bar 42: luma shade: the light of slot up darkens slot down
00:01:21.290,fader,lumashade
mixer,cross_fade,{for,0,120,5,3870}
# bar 42: slot down's red and blue turned down
00:01:21.290,posteffect,down,gausian,off
posteffect,down,red_75%
posteffect,down,blue_50%
# the cube of grids drifts in over the landscape, faint and warm, in the right slot
source,right,gridconnect
state,right,type,1
state,right,distance,-500
state,right,col_pen_r,255
state,right,col_pen_g,170
state,right,col_pen_b,90
fader2,add
mixer,cross_fade2,{for,0,110,3,3871}
# bar 44: the radial fader map, turning, blends the two slots
00:01:25.161,fader,mapalfa
mixer,fader_map,2
mixer,fader_rotate,1
mixer,fader_rotate_add,30
mixer,cross_fade,128
mixer,blur,0
# bar 44: the landscape's light parts blurred
00:01:25.161,posteffect,down,rgb_level,255
posteffect,up,luma_blur,12,light_luma
# bar 45: slot down pushed out into a relief by its light
00:01:27.097,posteffect,up,luma_blur,off
posteffect,down,3dsphere,128,light
# bar 46: the clock sweep, a tent of levels, in the other direction
00:01:29.032,fader,mapalfarot
mixer,fader_map,4
mixer,fader_rotate_dir,down
state,down,anp2,6000
# bar 46: slot up's colours folded by the modulo ramps
00:01:29.032,posteffect,up,modulo,on
mixer,time_distort_type,norm
mixer,time_distort_map,4
mixer,time_distort,90
mixer,cross_fade2,{for,110,0,5,3871}
00:01:30.968,posteffect,down,3dsphere,off

# ---- build, bars 48-55: the snare roll doubles, the kick comes back at 52 ----
# bar 48: the picture slides down out of view, slot up comes in from the top
00:01:32.903,mixer,fader_rotate,0
mixer,time_distort,0
mixer,time_distort_type,0
# the wire cube, pale blue, pushed out by the spectrum, in the right slot
source,right,zt-3d
state,right,model,3dview\cube.3d
state,right,pos_z,300
state,right,rot_yadd,6000
state,right,rot_zadd,4000
state,right,col1_r,140
state,right,col1_g,210
state,right,col1_b,255
# inside it the icosphere, dotted orange, turning the other way
state,right,model2,3dview\ico.3d
state,right,model2_on,1
state,right,model2_line,3
state,right,pos_z2,400
state,right,rot_xadd2,-5000
state,right,rot_yadd2,-7000
state,right,col2_r,255
state,right,col2_g,120
state,right,col2_b,40
state,right,fft_distort,1
state,right,distort_level,3
state,right,keep_bg,1
state,right,levels,180
mixer,cross_fade2,{for,0,150,5,3871}
fx_overlay,968-5806-968,0-80,fft_osci,640-360-vell-line
fader,shift2
mixer,cross_fade,{for,0,255,5,3870}
# slot up: the aurora rolls in height waves, kicked and pushed sideways by the spectrum
source,up,qvadist
state,up,pic,alfapic\aurora.tga
state,up,time1,1935
state,up,time1_mul,6
state,up,time1_amp,200
state,up,time2,3871
state,up,time2_amp,260
state,up,time2_fft_mul,40
state,up,hor_shift_speed,10
state,up,hor_fft_mul,20
state,up,div1_add,12
state,up,div1_mul,64
state,up,div2_mul,128
# bar 48: slot down's rows shifted by their histogram
00:01:32.903,posteffect,up,modulo,off
posteffect,down,histodistort,160
# bar 50: push it up and back
00:01:36.774,fader,shift1
blur,luma
mixer,blur,50
mixer,cross_fade,{for,0,255,10,1935}
# bar 50: the aurora rippled through an offset map
00:01:36.774,posteffect,down,histodistort,off
posteffect,up,offset_map,1
posteffect,up,offset,200
00:01:38.710,mixer,cross_fade,{for,0,255,20,966}
00:01:39.677,mixer,cross_fade,{for,0,255,40,483}
00:01:40.161,mixer,cross_fade,{for,0,255,64,483}
# bar 52: the kick; slot up warps slot down by its own colours
# bar 52: the kick comes back; the colour channels split apart and fall together over a bar
00:01:40.645,fx_overlay,0-0-1935,0-100,rgb_split,rnd
00:01:40.645,fader,offset
mixer,blur,0
mixer,cross_fade,128
mixer,cross_fade_gen_sin,60
mixer,cross_fade_gen_freq,30
# the bars strip smeared into slanted streaks in the right slot, fader 2 adding it
source,right,noise
state,right,pic,noise\strip_bars.tga
state,right,attr_add,40
state,right,attr_hadd,-3
state,right,attr_blur_type,1
state,right,attr_blur,40
mixer,cross_fade2,{for,0,160,5,3871}
# bar 52: slot down in raster blocks as the kick comes back
00:01:40.645,posteffect,up,offset,off
posteffect,down,raster,3
# bar 54: the riser: the zoom of slot down and the waves of slot up swing harder, the map fader picks up speed
00:01:44.516,fader,map
mixer,fader_map,5
mixer,fader_rotate,1
mixer,fader_rotate_add,80
state,down,zmt2,968
state,down,zma2,90
state,up,time1,968
state,up,time1_amp,320
state,up,hor_shift_speed,4
# fader 2 rises to the strips alone, its last step just before the cut of bar 56 (not after it)
mixer,cross_fade2,{for,160,255,5,3850}
# the strips flicker between the scanlines and the static on every frame
state,right,pic,noise\strip_scan.tga
state,right,seq,0,1
state,right,seq,1,3
state,right,seq,2,1
state,right,seq,3,3
state,right,seq,4,1
state,right,seq,5,3
state,right,seq,6,1
state,right,seq,7,3
state,right,pic_seq,1
# bar 54: slot up drawn as lines lifted by their brightness
00:01:44.516,posteffect,down,raster,off
posteffect,up,vertical3d,60,line_rgb
# bar 54: Right Ctrl + Alt + S snaps slot up's picture into the fader map the next fades read
00:01:44.613,key_down,up,lalt_rctrl_s
# bar 55: slot down pixelated where it is light
00:01:46.452,posteffect,up,vertical3d,off
posteffect,down,luma_pixel,24,light_luma

# ---- theme with harmony, bars 56-71 ----
# bar 56: the crash cuts to the mix of down and up; the bright parts of up cut through
# bar 56: the last picture of the build breaks into blocks that fly apart over a bar
00:01:48.387,fx_scene_fade,1935,block_move,40
00:01:48.387,mixer,fader_rotate,0
mixer,cross_fade2,0
mixer,cross_fade_gen_sin,0
fader,lumacut
mixer,cross_fade,140
state,down,zmt2,7742
state,down,zma2,40
# slot up back to rotozoom, its layers swinging as before the breakdown
source,up,rotozoom
state,up,alfa_t,3871
state,up,alfa_a,120
state,up,adir1,1
state,up,anp1,3871
state,up,anp2,1935
state,up,zms1,96
state,up,zms2,80
state,up,zmt2,3871
state,up,zma2,60
state,up,zmt1,7742
state,up,zma1,30
state,up,p1,rotozoom\dots.tga
state,up,p2,rotozoom\plasma_fire.tga
state,up,blend,8
# bar 56: copper bars over slot down
00:01:48.387,posteffect,down,luma_pixel,off
posteffect,down,copper,160,left_right
# bar 58: the cut swings on the generator
00:01:52.258,mixer,cross_fade_gen_sin,50
mixer,cross_fade_gen_freq,15
# tall blocks of the horizon pile up in the right slot, added in over two bars
source,right,picblock
state,right,photo,alfapic\horizon.tga
state,right,v9,40
state,right,v1,24
state,right,v3,32
state,right,v2,120
state,right,v4,160
state,right,v5,120
state,right,v6,60
state,right,shad,1
state,right,v10,191
state,right,v11,1500
state,right,v12,64
mixer,cross_fade2,{for,0,140,5,3871}
# bar 58: slot up stretched sideways
00:01:52.258,posteffect,down,copper,off
posteffect,up,stretch,200,hor
# bar 60: the dark parts instead
00:01:56.129,fader,lumacutinv
state,up,blend,9
# round blocks of the aurora, fading in and out
state,right,photo,alfapic\aurora.tga
state,right,round,1
state,right,shad,0
state,right,fade_pic,1
state,right,v9,500
state,right,v1,300
state,right,v2,420
# bar 60: slot down tilted back as a plane
00:01:56.129,posteffect,up,stretch,off
posteffect,down,3dplane_angle_x,64
posteffect,down,3dplane,on
# bar 62: keyed in colour channels
00:02:00.000,fader,lumakey
fader_param,rgb
mixer,cross_fade2,{for,140,0,5,3871}
# bar 62: slot up in soft square pixels
00:02:00.000,posteffect,down,3dplane,off
posteffect,up,pixelate_interpol,40
# bar 63: slot down drawn in letters
00:02:01.935,posteffect,up,pixelate_interpol,off
posteffect,down,font,1,rgb
# bar 64: the theme again: slot up multiplies slot down
00:02:03.871,fader,colorize
# the plasma strip streams through the right slot, added faintly
source,right,noise
state,right,pic,noise\strip_plasma.tga
state,right,attr_add,20
state,right,attr_hadd,2
mixer,cross_fade2,{for,0,90,5,3871}
mixer,cross_fade_gen_sin,0
mixer,cross_fade,{for,0,255,5,7742}
state,down,p1,rotozoom\rainbow.tga
state,down,p2,rotozoom\weave.tga
state,up,p1,rotozoom\vellantrope.tga
state,up,p2,rotozoom\rings.tga
state,up,blend,7
# bar 64: slot up split red and blue for the theme
00:02:03.871,posteffect,down,font,off
posteffect,up,anaglyph,40,r-b
00:02:05.806,posteffect,up,anaglyph,off
# bar 66: slot down mirrored with a soft seam
00:02:07.742,posteffect,down,mirror_hor_cross,on
blur,lumasatur
mixer,blur,40
# bar 68: the letters' alpha lays slot up over slot down
00:02:11.613,fader,alfa
mixer,blur,0
state,up,alfa,255
state,up,zms1,90
state,up,ant1,3871
state,up,ana1,40
# bar 68: slot up embossed and blurred
00:02:11.613,posteffect,down,mirror_hor_cross,off
posteffect,up,emboss_blur,8
# bar 69: slot down cut into flat triangles
00:02:13.548,posteffect,up,emboss_blur,off
posteffect,down,vectorize,600
# bar 70: colour key: slot up over slot down where its colours are not keyed out
00:02:15.484,fader,colorkey
mixer,cross_fade2,{for,90,0,5,1935}
# bar 71: the signal words typed out in the right slot over two bars, fader 2 adding them
00:02:17.419,fader,cross
mixer,cross_fade,128
source,right,banner
state,right,banner,signal
state,right,time_show,3871
state,right,show
fader2,addsatur
mixer,cross_fade2,{for,0,200,5,1935}
00:02:17.419,posteffect,down,vectorize,off

# ---- bells, bars 72-79: the signal words over the halo and the aurora, the colours turning ----
00:02:19.355,mixer,colorize,90
mixer,colorize_color,{for,0,255,1,15484}
fx_scene_fade,1935,motion,0
# slot down: round blocks of the aurora fading in and out
source,down,picblock
state,down,photo,alfapic\aurora.tga
state,down,round,1
state,down,fade_pic,1
state,down,v9,400
state,down,v1,240
state,down,v2,360
state,down,v5,120
# below it, slot up: the halo swinging over the horizon, which pans slowly
source,up,alfapic
state,up,pic2,alfapic\horizon.tga
state,up,x2,512
state,up,y2,1024
state,up,pic1,alfapic\halo.tga
state,up,x1add,160
state,up,x1addt,7742
state,up,y1add,40
state,up,y1addt,3871
# bar 72: the halo trails through the feedback store
00:02:19.355,posteffect,up,feedback,200,cross
# bar 73: Right Ctrl + S freezes slot down's picture
00:02:21.290,key_down,down,rctrl_s
# bar 74: and merges its older pictures back in
00:02:23.226,posteffect,up,merge,160,addsatur
blur,gausian
mixer,blur,30
combo,down,apply,5
# bar 74: and lets it go again
00:02:24.194,key_down,down,rctrl_s
# bar 76: the words cut sharp into the mix where they are bright, typed out again
00:02:27.097,fader2,lumacut
mixer,blur,0
fx_overlay,968-3871-968,0-70,fft_hex,40-40
mixer,cross_fade2,180
state,right,show
# the horizon below pans to its right third
state,up,x2,768
# bar 76: slot down trades places with its store
00:02:27.097,posteffect,up,feedback,off
posteffect,up,merge,off
posteffect,down,merge_swap,on
# bar 77: slot down holds every sixth picture
00:02:29.032,posteffect,down,merge_swap,off
posteffect,down,gapper,6
# bar 78: the words fade off the mix, added again
00:02:30.968,fader2,addsatur
mixer,cross_fade2,{for,180,0,5,3871}
mixer,colorize,{for,90,0,2,3871}
# and back across to its left third
state,up,x2,256
# bar 78: slot up differenced
00:02:30.968,posteffect,down,gapper,off
posteffect,up,difference,on

# ---- theme high, bars 80-95 ----
# bar 80: the crash; fader 1 steps through a sequence of transitions on its own
# bar 80: the bells picture slides off in vertical stripes over a bar
00:02:34.839,fx_scene_fade,1935,stripe_shift,ver
00:02:34.839,combo,down,apply,def
source,down,rotozoom
state,down,alfa_t,7742
state,down,alfa_a,100
state,down,zms1,110
state,down,p1,rotozoom\plasma_acid.tga
state,down,p2,rotozoom\truchet.tga
state,down,blend,4
state,down,anp1,3871
# slot up: the waves of the build return, now over the horizon
source,up,qvadist
state,up,pic,alfapic\horizon.tga
state,up,time1,3871
state,up,time1_mul,4
state,up,time1_amp,160
state,up,time2,1935
state,up,time2_amp,200
state,up,time2_fft_mul,60
state,up,hor_shift_speed,-8
state,up,div1_add,8
state,up,div1_mul,96
fader_seq,0,cross
fader_seq,1,add
fader_seq,2,dif
fader_seq,3,stripe
fader_param_seq,3,8
fader_seq,4,addsatur
fader_seq,5,fatstripe
fader_seq,6,colorize
fader_seq,7,shift2
mixer,fader_seq_delay,110
mixer,fader_seq_play,on
00:02:34.839,posteffect,up,difference,off
# bar 80: zt-3d's sphere in the right slot morphs to a cube, a star and back, pushed out by the spectrum
00:02:34.839,source,right,zt-3d
state,right,model,3dview\m1.3d
state,right,pos_z,260
state,right,rot_yadd,9000
state,right,rot_xadd,13000
state,right,model_flat,1
state,right,col4_r,40
state,right,col4_g,120
state,right,col4_b,255
state,right,model_alfa,140
state,right,fft_distort,1
state,right,distort_level,2
state,right,distort_style,1
state,right,distort_component,6
state,right,distort_dir,6
state,right,keep_bg,1
state,right,levels,200
fader2,add
mixer,cross_fade2,{for,0,200,5,3871}
00:02:38.710,posteffect,up,twirl,120
# bar 84: the sequence runs faster
00:02:42.581,mixer,fader_seq_delay,60
posteffect,up,twirl,off
fx_overlay,968-5806-1935,0-90,fft_lines,640-360
# bar 84: slot down doubled in from the middle
00:02:42.581,posteffect,down,zoom2x,on
# bar 84: a torus joins it, lines between their nearest corners, the shape pulsing
00:02:42.581,state,right,model2,3dview\torus.3d
state,right,model2_on,1
state,right,merge_on,1
state,right,merge_alfa,60
state,right,obj_morph,1
state,right,obj_morph_type,1
00:02:46.452,posteffect,down,zoom2x,off
# bar 86: Right Ctrl + Alt + R turns slot down a quarter
00:02:46.452,key_down,down,lalt_rctrl_r
00:02:48.387,key_down,down,lalt_rctrl_r
# bar 88: the octave-up theme: fader 1 holds one transition, fader 2 adds the third slot
00:02:50.323,mixer,fader_seq_play,off
# slot down: the halo swinging over the aurora, under the combos below
source,down,alfapic
state,down,pic2,alfapic\aurora.tga
state,down,pic1,alfapic\halo.tga
state,down,x1add,240
state,down,x1addt,3871
state,down,y1add,80
state,down,y1addt,7742
fader,add
mixer,cross_fade_gen_sin,60
mixer,cross_fade_gen_freq,25
# slot up: sliding column slices of the aurora (14th of the pictures it adopts: rotozoom's 13
# textures come first, then alfapic's horizon and aurora), every second slice keeps the frames before
source,up,picslicer
state,up,photo,14
state,up,v1,24
state,up,v3,16
state,up,v2,1935
state,up,v5,7742
state,up,v7,5806
state,up,shade,1
state,up,v9,8
state,up,skip,2
state,up,keep_bg,1
state,up,levels,200
# the right slot: the plasma tunnel, its depth pushed by the spectrum, differenced over the mix
source,right,twister
state,right,pic,twister\plasma.jpg
state,right,fft
fader2,dif
mixer,cross_fade2,{for,0,128,5,3871}
# bar 88: slot down takes the kaleidoscope combo
00:02:50.323,combo,down,apply,2
# bar 89: and then fades through every combo in turn, one a second, the last at bar 94
00:02:52.258,combo,down,autochange_fade,on
combo,down,select,all,on
combo,down,autochange_mode,upward
combo,down,autochange_time,1
combo,down,autochange,on
# bar 92: the stripes of the theme come back
00:02:58.065,fader2,hstripes
mixer,cross_fade2,100
state,right,pic,twister\spiral.jpg
state,up,dir_h,1
# bar 94: the last two bars of the theme: strobe
00:03:01.935,fader2,strobo
mixer,cross_fade2,60
# bar 95: the combos end with the theme
00:03:03.871,combo,down,autochange,off
combo,down,apply,def

# ---- outro, bars 96-111: the kit thins out, the chords close down ----
# bar 96: the crash; the mix settles on a slow cross fade
# bar 96: the high theme dissolves into the outro over two bars
00:03:05.806,fx_scene_fade,3871,cross
00:03:05.806,fader2,cross
mixer,cross_fade2,0
fader,cross
mixer,cross_fade_gen_sin,64
mixer,cross_fade_gen_freq,6
# slot down: the colour rings of the second bank, trailing as the window drifts
source,down,picblur
state,down,pic,rings.jpg
state,down,blur,30
state,down,pos_x,0.7
state,down,rot_size,60
state,down,scale_anim,1
state,down,scale_anim_time,7742
state,down,scale_anim_min,60
# slot up: 32 strands over the colour bands, swinging and shimmering, rows as well as columns
source,up,picliner
state,up,photo,picliner\bands.tga
state,up,v1,32
state,up,v7,40
state,up,v2,3871
state,up,v3,1935
state,up,v4,160
state,up,v5,60
state,up,v8,7742
state,up,v9,512
state,up,v9_m,30
state,up,v10,96
state,up,v12,160
state,up,v11,968
state,up,v13,40
state,up,ver,1
# bar 97: the last words typed out over the outro, fader 2 adding them
00:03:07.742,source,right,banner
state,right,banner,lumen
state,right,time_show,3871
state,right,show
fader2,addsatur
mixer,cross_fade2,{for,0,150,5,1935}
posteffect,down,hue,200
00:03:09.677,posteffect,up,emboss,light
combo,up,apply,7
00:03:11.613,mixer,cross_fade2,{for,150,0,5,1935}
posteffect,down,hue,off
00:03:13.548,posteffect,up,emboss,off
# bar 100: motion blur trails the turning pictures
00:03:13.548,blur,motion
mixer,blur,{for,0,60,2,7742}
# bar 100: the maker's logo show takes over the picture for four bars
00:03:13.548,pellox
combo,up,apply,def
# bar 104: the title once more, then fader 3 fades everything to black over six bars
00:03:21.290,fader2,cross
mixer,cross_fade2,{for,0,255,5,3871}
# the title back in the right slot
source,right,rotozoom
state,right,alfa,255
state,right,p1,rotozoom\quorvane.tga
state,right,zms1,64
state,right,ant1,15484
state,right,ana1,16
state,right,zmt1,7742
state,right,zma1,16
# bar 104: and hands back to the title
00:03:21.290,pellox
00:03:23.226,fx_overlay,1935-3871-3871,0-60,pic,alfapic\halo.tga
00:03:25.161,mixer,cross_fade3,{for,0,255,1,11613}
# the last chord has rung out: the show ends
00:03:40.500,end
