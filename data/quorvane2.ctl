# Quorvane II: the replay script. Runs the show for ten seconds, then ends it.
00:00:10.000,end
