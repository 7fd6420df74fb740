# a replay script with every time form and macro
$define,speed,250
00:00:00.000,start
00:00:00.500,source,down,rotozoom
+$speed,mixer,cross_fade,{for,0,255,16,2000}
+1000,log,{rnd,-5,5}
set,str,name,quorvane
log,{str,name} and {str,nobody}
+500,fader,cross
; comment
00:01:00.000,end
